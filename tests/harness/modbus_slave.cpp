/*
 * Serves a libmodbus holding-register map on an RTU device from a thread that the constructor
 * starts only when the map and the connection succeed. set and get touch the map under the same
 * mutex that run holds while replying, so a test's changes never interleave with a reply. The
 * destructor raises stop_ and joins the thread before freeing the map and context it uses.
 */
#include "tests/harness/modbus_slave.h"

#include <modbus.h>

ModbusSlave::ModbusSlave(const QString& device, int address, int registers)
{
    ctx_ = modbus_new_rtu(device.toLocal8Bit().constData(), 9600, 'N', 8, 1);
    if (!ctx_)
        return;
    modbus_set_slave(ctx_, address);
    // Without an indication time-out the slave would block for ever.
    modbus_set_indication_timeout(ctx_, 0, 100000);
    map_ = modbus_mapping_new(0, 0, registers, 0);
    ok_ = map_ && modbus_connect(ctx_) == 0;
    if (ok_)
        thread_ = std::thread([this] { run(); });
}

ModbusSlave::~ModbusSlave()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (map_)
        modbus_mapping_free(map_);
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
}

void ModbusSlave::set(int reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    map_->tab_registers[reg] = value;
}

uint16_t ModbusSlave::get(int reg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return map_->tab_registers[reg];
}

void ModbusSlave::run()
{
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_) {
        const int rc = modbus_receive(ctx_, query);
        if (rc > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            modbus_reply(ctx_, query, rc, map_);
            // Counts only received requests, after they were answered.
            ++requests_;
        }
    }
}
