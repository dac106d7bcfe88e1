#pragma once

// simavr's headers (from its own folder, /usr/include/simavr), the only place the MCU
// library takes them from.

#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_core.h>
#include <sim_cycle_timers.h>
#include <sim_interrupts.h>
#include <sim_io.h>
#include <sim_irq.h>
