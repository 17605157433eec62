/*
 * Gives each test a new machine with its registers preset, plus helpers that write instruction
 * bytes and interrupt vectors straight into its memory before the test steps or runs it.
 */
#pragma once
// A machine in memory with code placed at 0100:0000 and a stack at 0200:1000, for the
// interpreter's unit tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "machine/machine.h"

namespace korvante::machine::testing {

class MachineTest : public ::testing::Test {
protected:
    // The segments start 1000h bytes apart, so offsets from 1000h up reach into the next one.
    static constexpr uint16_t kCode = 0x0100;
    static constexpr uint16_t kStack = 0x0200;
    static constexpr uint16_t kData = 0x0300;

    std::unique_ptr<Machine> pc = std::make_unique<Machine>();
    // These references stay bound to the first machine; a test that replaces pc must go through pc
    // instead.
    Cpu& cpu = pc->cpu;
    Memory& mem = pc->memory;

    MachineTest() {
        cpu.state.cs() = kCode;
        cpu.state.ip = 0;
        cpu.state.ss() = kStack;
        cpu.state.sp() = 0x1000;
        cpu.state.ds() = kData;
        cpu.state.es() = kData;
    }

    // Places code at CS:IP.
    void code(std::initializer_list<uint8_t> bytes) { place(cpu.state.cs(), cpu.state.ip, bytes); }
    void place(uint16_t segment, uint16_t offset, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem.write8(segment, offset++, b);
    }
    void set_vector(uint8_t number, uint16_t segment, uint16_t offset) {
        // Offset first, then segment: vector 21h fills 0084h and 0086h.
        mem.write16(0, uint16_t(number * 4), offset);
        mem.write16(0, uint16_t(number * 4 + 2), segment);
    }
};

}  // namespace korvante::machine::testing
