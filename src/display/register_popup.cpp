#include "model/expander_model.h"

namespace mcp23016 {

namespace {

// The popup's whole content, one row per register: decimal, hexadecimal and binary. The
// control registers implement only bit 0, so their binary field shows that bit alone.
constexpr const char* popup_layout =
    "{F=BLUE}{0,0}PORTS:"
    "{F=RED}{1, 5}GP0:    {F=BLUE}{1, 13}%d  {1, 17}$%02X {1, 21}%%%08b"
    "{F=RED}{2, 5}GP1:    {F=BLUE}{2, 13}%d  {2, 17}$%02X {2, 21}%%%08b"
    "{F=RED}{3, 3}OLAT0:  {F=BLUE}{3, 13}%d  {3, 17}$%02X {3, 21}%%%08b"
    "{F=RED}{4, 3}OLAT1:  {F=BLUE}{4, 13}%d  {4, 17}$%02X {4, 21}%%%08b"
    "{F=BLUE}{6,0}REGISTERS:"
    "{F=RED}{7, 3}IPOL0:  {F=BLUE}{7, 13}%d  {7, 17}$%02X {7, 21}%%%08b"
    "{F=RED}{8, 3}IPOL1:  {F=BLUE}{8, 13}%d  {8, 17}$%02X {8, 21}%%%08b"
    "{F=RED}{9, 2}IODIR0: {F=BLUE}{9, 13}%d  {9, 17}$%02X {9, 21}%%%08b"
    "{F=RED}{10,2}IODIR1: {F=BLUE}{10,13}%d  {10,17}$%02X {10,21}%%%08b"
    "{F=RED}{11,1}INTCAP0:{F=BLUE}{11,13}%d  {11,17}$%02X {11,21}%%%08b"
    "{F=RED}{12,1}INTCAP1:{F=BLUE}{12,13}%d  {12,17}$%02X {12,21}%%%08b"
    "{F=RED}{13,2}IOCON0: {F=BLUE}{13,13}%d  {13,17}$%02X {13,21}%%xxxxxxx%01b"
    "{F=RED}{14,2}IOCON1: {F=BLUE}{14,13}%d  {14,17}$%02X {14,21}%%xxxxxxx%01b";

}  // namespace

void ExpanderModel::on_run_event(std::int32_t mode) {
    if ((mode != 2 && mode != 4) || popup == nullptr) {
        return;
    }
    int values[3 * register_count];
    for (unsigned index = 0; index < register_count; ++index) {
        values[3 * index] = regs[index];
        values[3 * index + 1] = regs[index];
        values[3 * index + 2] = regs[index];
    }
    popup->print(popup_layout, values[0], values[1], values[2], values[3], values[4], values[5],
                 values[6], values[7], values[8], values[9], values[10], values[11], values[12],
                 values[13], values[14], values[15], values[16], values[17], values[18],
                 values[19], values[20], values[21], values[22], values[23], values[24],
                 values[25], values[26], values[27], values[28], values[29], values[30],
                 values[31], values[32], values[33], values[34], values[35]);
}

}  // namespace mcp23016
