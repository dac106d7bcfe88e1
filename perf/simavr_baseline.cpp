// The speed baseline of a firmware run: simavr alone runs an AVR firmware for a stretch of
// simulated time against a bare TWI target that acknowledges its address and every byte
// written to it, and reports the wall time. scripts/bench sets it beside the bench running
// the same firmware beside a chip.
//
// It links Debian's libsimavr (GPL-3.0) and nothing of the model, the bench or the tests.
// The target speaks simavr's own TWI messages (avr_twi.h) and so takes simavr 1.6's TWI as it
// is: the status after SLA+W is 0x28 where the real TWI reports 0x18, and every bit takes
// 1 us whatever TWBR says, so a firmware here makes more transactions per simulated second
// than on the bench, where the TWI keeps the real timing.
//
//   mcp23016-perf-simavr [--time TIME] [--address ADDR] [--serial] FIRMWARE.elf

#include <avr_twi.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_io.h>
#include <sim_irq.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* mcu_name = "atmega328p";
constexpr uint32_t cpu_frequency = 16'000'000;  // an Uno's crystal
constexpr int status_usage = 2;
constexpr int status_firmware = 4;
constexpr int status_crashed = 7;

struct Options {
  uint64_t time_ps = 1'000'000'000'000;  // 1 s
  uint8_t address = 0x20;
  bool serial = false;
  const char* firmware = nullptr;
};

// What the target saw, and the line the UART is writing.
struct Counts {
  uint8_t address = 0;  // 7-bit
  bool selected = false;
  avr_irq_t* irq = nullptr;  // the target's two IRQs: TWI_IRQ_INPUT towards the AVR, TWI_IRQ_OUTPUT from it
  uint64_t transactions = 0;
  uint64_t bytes_written = 0;
  uint64_t bytes_read = 0;
  uint64_t refused = 0;  // addresses not ours, left unacknowledged
  bool serial = false;
  std::string line;
  uint64_t serial_lines = 0;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "mcp23016-perf-simavr: %s\n", why);
  std::fprintf(stderr, "usage: mcp23016-perf-simavr [--time TIME] [--address ADDR] [--serial] FIRMWARE.elf\n");
  std::exit(status_usage);
}

// "1s", "250ms", "10us": a time with its unit, in picoseconds.
uint64_t parse_time(std::string_view text) {
  struct Unit {
    std::string_view name;
    uint64_t ps;
  };
  constexpr Unit units[] = {{"us", 1'000'000}, {"ms", 1'000'000'000}, {"s", 1'000'000'000'000}};
  for (const Unit& unit : units) {
    if (text.size() <= unit.name.size() || !text.ends_with(unit.name)) continue;
    std::string number(text.substr(0, text.size() - unit.name.size()));
    char* end = nullptr;
    unsigned long long value = std::strtoull(number.c_str(), &end, 10);
    if (*end != '\0' || value == 0 || value > 3600ULL * 1'000'000'000'000 / unit.ps)
      usage("expected a time such as 1s, 250ms or 10us");
    return value * unit.ps;
  }
  usage("expected a time such as 1s, 250ms or 10us");
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--time" && i + 1 < argc) {
      options.time_ps = parse_time(argv[++i]);
    } else if (arg == "--address" && i + 1 < argc) {
      char* end = nullptr;
      unsigned long value = std::strtoul(argv[++i], &end, 0);
      if (*end != '\0' || value > 0x7F) usage("expected a 7-bit address such as 0x20");
      options.address = static_cast<uint8_t>(value);
    } else if (arg == "--serial") {
      options.serial = true;
    } else if (!arg.starts_with("-") && options.firmware == nullptr) {
      options.firmware = argv[i];
    } else {
      usage(("unexpected argument " + std::string(arg)).c_str());
    }
  }
  if (options.firmware == nullptr) usage("no firmware given");
  return options;
}

// simavr's TWI tells a target of a start with the address byte (7-bit address and R/W bit),
// of each byte written and of each byte to be read; the target answers on its input IRQ.
void on_twi(avr_irq_t*, uint32_t value, void* param) {
  auto& counts = *static_cast<Counts*>(param);
  avr_twi_msg_irq_t message;
  message.u.v = value;
  const uint8_t what = static_cast<uint8_t>(message.u.twi.msg);
  const uint8_t address_byte = static_cast<uint8_t>(message.u.twi.addr);
  if (what & TWI_COND_STOP) counts.selected = false;
  if (what & TWI_COND_START) {
    counts.selected = (address_byte >> 1) == counts.address;
    if (!counts.selected) {
      ++counts.refused;
      return;
    }
    ++counts.transactions;
    avr_raise_irq(counts.irq + TWI_IRQ_INPUT, avr_twi_irq_msg(TWI_COND_ACK, address_byte, 1));
    return;
  }
  if (!counts.selected) return;
  if (what & TWI_COND_WRITE) {
    ++counts.bytes_written;
    avr_raise_irq(counts.irq + TWI_IRQ_INPUT, avr_twi_irq_msg(TWI_COND_ACK, address_byte, 1));
  }
  if (what & TWI_COND_READ) {
    ++counts.bytes_read;  // an idle bus: every bit released
    avr_raise_irq(counts.irq + TWI_IRQ_INPUT, avr_twi_irq_msg(TWI_COND_READ, address_byte, 0xFF));
  }
}

void on_uart(avr_irq_t*, uint32_t value, void* param) {
  auto& counts = *static_cast<Counts*>(param);
  const char c = static_cast<char>(value & 0xFF);
  if (c == '\r') return;
  if (c != '\n') {
    counts.line += c;
    return;
  }
  ++counts.serial_lines;
  if (counts.serial) std::printf("serial: %s\n", counts.line.c_str());
  counts.line.clear();
}

// simavr reads any file it can open as an empty firmware; an AVR ELF file is checked here:
// the magic number, then e_machine (bytes 18 and 19, little-endian) as EM_AVR.
bool is_avr_elf(const char* path) {
  constexpr uint8_t em_avr = 83;
  unsigned char header[20] = {};
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  return got == sizeof header && std::memcmp(header, "\x7f" "ELF", 4) == 0 && header[18] == em_avr && header[19] == 0;
}

// What elf_read_firmware allocated, once avr_load_firmware has copied it into the AVR.
void release(elf_firmware_t& firmware) {
  std::free(firmware.flash);
  std::free(firmware.eeprom);
  std::free(firmware.fuse);
  std::free(firmware.lockbits);
  for (uint32_t i = 0; i < firmware.symbolcount; ++i) std::free(firmware.symbol[i]);
  std::free(firmware.symbol);
}

// simavr's errors and warnings on standard error; its notes (the sections loaded, and so on)
// would come between the lines that the tests read.
void log_problems(avr_t*, const int level, const char* format, va_list arguments) {
  if (level != LOG_ERROR && level != LOG_WARNING) return;
  std::fputs("simavr: ", stderr);
  std::vfprintf(stderr, format, arguments);
}

// Time passes in the cycle timers alone: no waiting in real time while the core sleeps.
void sleep_not(avr_t*, avr_cycle_count_t) {}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  avr_global_logger_set(log_problems);

  elf_firmware_t firmware;
  std::memset(&firmware, 0, sizeof firmware);
  if (!is_avr_elf(options.firmware) || elf_read_firmware(options.firmware, &firmware) != 0) {
    std::fprintf(stderr, "mcp23016-perf-simavr: cannot read the firmware %s as an AVR ELF file\n", options.firmware);
    return status_firmware;
  }
  avr_t* avr = avr_make_mcu_by_name(mcu_name);
  if (avr == nullptr) {
    std::fprintf(stderr, "mcp23016-perf-simavr: simavr has no %s\n", mcu_name);
    return status_firmware;
  }
  avr_init(avr);
  avr_load_firmware(avr, &firmware);
  release(firmware);
  avr->frequency = cpu_frequency;  // an Arduino ELF names no frequency of its own
  avr->sleep = sleep_not;

  Counts counts;
  counts.address = options.address;
  counts.serial = options.serial;
  // Named as simavr's own parts name theirs: the width, the direction, the name.
  const char* irq_names[2] = {"32>target.out", "32<target.in"};
  counts.irq = avr_alloc_irq(&avr->irq_pool, 0, 2, irq_names);
  avr_irq_register_notify(counts.irq + TWI_IRQ_OUTPUT, on_twi, &counts);
  avr_connect_irq(counts.irq + TWI_IRQ_INPUT, avr_io_getirq(avr, AVR_IOCTL_TWI_GETIRQ(0), TWI_IRQ_INPUT));
  avr_connect_irq(avr_io_getirq(avr, AVR_IOCTL_TWI_GETIRQ(0), TWI_IRQ_OUTPUT), counts.irq + TWI_IRQ_OUTPUT);

  uint32_t uart_flags = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &uart_flags);
  uart_flags &= ~static_cast<uint32_t>(AVR_UART_FLAG_STDIO);  // the lines are ours to print
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &uart_flags);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), on_uart, &counts);

  const avr_cycle_count_t end_cycle = options.time_ps / 1'000'000 * cpu_frequency / 1'000'000;
  const auto began = std::chrono::steady_clock::now();
  int state = cpu_Running;
  while (avr->cycle < end_cycle && state != cpu_Done && state != cpu_Crashed) state = avr_run(avr);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - began;

  std::printf("firmware %s on %s at %u MHz, %.6f s simulated\n", options.firmware, mcu_name,
              cpu_frequency / 1'000'000, static_cast<double>(avr->cycle) / cpu_frequency);
  std::printf("transactions at 0x%02X: %llu, bytes written %llu, read %llu; other addresses refused %llu\n",
              options.address, static_cast<unsigned long long>(counts.transactions),
              static_cast<unsigned long long>(counts.bytes_written),
              static_cast<unsigned long long>(counts.bytes_read), static_cast<unsigned long long>(counts.refused));
  std::printf("serial lines: %llu\n", static_cast<unsigned long long>(counts.serial_lines));
  std::printf("wall %.6f s\n", wall.count());
  if (state == cpu_Done || state == cpu_Crashed) {
    std::fprintf(stderr, "mcp23016-perf-simavr: the firmware stopped (%s) at pc 0x%04X, cycle %llu\n",
                 state == cpu_Crashed ? "crashed" : "done", static_cast<unsigned>(avr->pc),
                 static_cast<unsigned long long>(avr->cycle));
    return status_crashed;
  }
  return 0;
}
