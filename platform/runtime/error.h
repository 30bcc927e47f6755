#pragma once
// The error object of the original language: a number, a source and a text.
// Every procedure reports failures by throwing runtime::Error; the error tails
// and the automation layer read the three fields.

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace runtime {

namespace err {
constexpr int32_t InvalidCall = 5;          // invalid procedure call or argument
constexpr int32_t Overflow = 6;
constexpr int32_t OutOfMemory = 7;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t DivisionByZero = 11;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t BadFileNameOrNumber = 52;
constexpr int32_t FileNotFound = 53;
constexpr int32_t FileAlreadyOpen = 55;
constexpr int32_t InputPastEnd = 62;
constexpr int32_t PermissionDenied = 70;
constexpr int32_t PathFileAccess = 75;
constexpr int32_t PathNotFound = 76;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t CantCreateObject = 429;
constexpr int32_t NoAutomationInterface = 430;
constexpr int32_t NotSupported = 438;       // object doesn't support this property or method
constexpr int32_t AutomationError = 440;
constexpr int32_t WrongArgumentCount = 450;
constexpr int32_t InvalidPropertyValue = 380;
constexpr int32_t PortInvalid = 8002;
constexpr int32_t PortAlreadyOpen = 8005;
constexpr int32_t PortNotOpen = 8012;
constexpr int32_t PortMustBeOpen = 8018;
constexpr int32_t ReplyFailed = 8999;       // a decoder's own failure signal
} // namespace err

class Error : public std::exception {
public:
    // An empty description takes the standard text of the number; an empty
    // source takes the program's title, as errors of the program itself do.
    explicit Error(int32_t number, QString description = {}, QString source = {});

    int32_t number() const { return number_; }
    const QString& source() const { return source_; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // The platform's text for an error number ("Overflow", "Subscript out of range", ...).
    static QString standardText(int32_t number);

private:
    int32_t number_;
    QString description_;
    QString source_;
    std::string what_;
};

[[noreturn]] void raise(int32_t number, QString source = {}, QString description = {});

// A setting as a message quotes it: at most its first SettingQuoteLength
// characters (whole ones: code points), then "..." when it goes on. A
// settings line can be of any length, and a message should still fit a log
// line and a status line.
constexpr qsizetype SettingQuoteLength = 40;
QString settingExcerpt(const QString& setting);

} // namespace runtime
