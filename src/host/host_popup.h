#pragma once

namespace host {

// A text window of the part. print takes printf conversions plus the binary conversion
// "%b", colour marks such as "{F=BLUE}" and position marks "{row,column}" or "{row, column}".
class HostPopup {
public:
    virtual void print(const char* format, ...) = 0;

protected:
    ~HostPopup() = default;
};

}  // namespace host
