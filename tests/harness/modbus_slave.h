#pragma once
// A real Modbus RTU slave (libmodbus) on a device path, serving holding
// registers from its own thread.

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct _modbus;
struct _modbus_mapping_t;

class ModbusSlave {
public:
    ModbusSlave(const QString& device, int address, int registers = 1000);
    ~ModbusSlave();
    bool ok() const { return ok_; }
    void set(int reg, uint16_t value);
    uint16_t get(int reg);
    int requests() const { return requests_; }

private:
    void run();

    _modbus* ctx_ = nullptr;
    _modbus_mapping_t* map_ = nullptr;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    bool ok_ = false;
    std::thread thread_;
};
