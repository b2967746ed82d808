// SPDX-License-Identifier: MIT
// The values INPOUT32_DEVICE takes, once: the parser's refusal, parport --help, the manual pages'
// environment section (written from this table when configuring, docs/man) and the README's table
// (checked against it by test_device) all take their forms from here.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace portlib {

struct DeviceForm {
    std::string_view value;  // as written, with its placeholders: "ppdev:/dev/parportN"
    // What it means in a refusal's list; a form without one shares the next form's ("ppdev or
    // ppdev:/dev/parportN (the kernel's parallel port driver)").
    std::string_view means;
    std::string_view help;  // what it means in parport --help's list, or nothing there
    std::string_view term;  // the manual page's term for it (roff)
    std::string_view text;  // the manual page's paragraph on it (roff)
};

inline constexpr std::array kDeviceForms = {
    DeviceForm{"auto", "the real port: ppdev, then direct I/O",
               "the default: ppdev, then direct I/O", ".RB \"unset, or \" auto",
               "The real parallel port: the one at 0x378, else the only one the kernel lists (said "
               "once on\nstandard error); through the kernel's ppdev driver, else through direct "
               "I/O (x86 only).\nWith several ports and none at 0x378 the program refuses to guess "
               "and lists them."},
    DeviceForm{"ppdev", "", "", ".B ppdev",
               "As\n.BR auto ,\nthrough the kernel's ppdev driver only."},
    DeviceForm{"ppdev:/dev/parportN", "the kernel's parallel port driver", "",
               ".BI ppdev: /dev/parportN",
               "That port only, wherever it sits:\n.B parport list\nshows the value that chooses "
               "each port."},
    DeviceForm{"direct", "", "", ".B direct",
               "The port at 0x378 through direct I/O only (x86 only; needs CAP_SYS_RAWIO)."},
    DeviceForm{
        "direct:0xBASE", "direct I/O, x86 only, needs CAP_SYS_RAWIO", "", ".BI direct:0x BASE",
        "The parallel port at BASE through direct I/O only: 0x378 to 0x37A reach BASE to "
        "BASE+2.\nBASE must be a legacy base (0x378, 0x278, 0x3BC) or one the kernel lists."},
    DeviceForm{"gpio:pi", "a Raspberry Pi's header, Linux only", "a Raspberry Pi's header",
               ".B gpio:pi",
               "A Raspberry Pi's 40-pin header, wired as the documentation shows: BCM 4, 17, 27, "
               "22, 5, 6, 13\nand 26 as the data lines, bit 0 first, and BCM 23, 24, 25, 12 and 16 "
               "as status bits 3 to 7.\nThe header's chip is found by what the kernel calls it "
               "(pinctrl-bcm2835, pinctrl-bcm2711,\npinctrl-rp1), whatever its number, and its "
               "lines by their numbers, under Debian's kernel and the Raspberry Pi's own alike."},
    DeviceForm{"gpio:CHIP:L0,...,L7", "", "", ".BI gpio: CHIP : L0,...,L7",
               "Eight lines of a GPIO chip as the data lines, bit 0 first: CHIP is\n.IR "
               "gpiochipN ,\n.I /dev/gpiochipN\nor the chip's label, each line an offset or a "
               "line name on that chip."},
    DeviceForm{"gpio:N0,...,N7", "eight GPIO lines, Linux only",
               "eight GPIO lines, by offset or name, and :S3,...,S7 for five inputs",
               ".BI gpio: N0,...,N7",
               "Eight GPIO lines by name, looked up on every chip (names are the kernel's: "
               "they differ\nbetween kernels, such as a Raspberry Pi's line 4, GPIO4 or "
               "GPIO_GCLK).\n.IP\nEither of these two GPIO forms may end with\n.BI : "
               "S3,S4,S5,S6,S7\\fR,\nfive lines read as bits 3 to 7 of the status register "
               "(0x379). Only an explicit\n.B gpio:\nvalue ever chooses GPIO lines."},
    DeviceForm{"sim", "the simulated port", "the simulated port", ".B sim",
               "The simulated port: a file of 65536 bytes, the byte at offset A being the register "
               "at\naddress A, private to you:\n.I $XDG_RUNTIME_DIR/inpout32/io-space\nor, without "
               "a runtime folder,\n.IR $XDG_STATE_HOME/inpout32/io-space ."},
    DeviceForm{"sim:PATH", "the simulated port in file PATH", "", ".BI sim: PATH",
               "The simulated port in the file PATH."},
    DeviceForm{"ssh:[USER@]HOST[:DEVICE]", "the port DEVICE on another machine, through ssh",
               "the port DEVICE of another machine, through ssh",
               ".BI ssh: \\fR[\\fPUSER @\\fR]\\fPHOST \\fR[\\fP: REMOTE \\fR]\\fP",
               "The port of another machine, through\n.BR ssh (1)\nin batch mode:\n.B parport "
               "serve\n.I REMOTE\nruns there (REMOTE is any value of this variable valid on that "
               "machine; without it, the\nremote's\n.BR auto ).\nHOST may be an ssh "
               "configuration alias; an IPv6 address goes in brackets."},
};

// The form that names something after "kind:" ("sim" gives "sim:PATH"); empty for none.
constexpr std::string_view namingForm(std::string_view kind) {
    for (const DeviceForm& form : kDeviceForms)
        if (form.value.size() > kind.size() && form.value.starts_with(kind) &&
            form.value[kind.size()] == ':')
            return form.value;
    return {};
}

// "auto (the real port: ppdev, then direct I/O), ppdev or ppdev:/dev/parportN (...), ... or
// ssh:[USER@]HOST[:DEVICE] (...)": every form with its meaning, as a refusal lists them.
std::string deviceFormsMeant();

// "auto (the default: ppdev, then direct I/O), ppdev, ..., sim:PATH or ssh:[USER@]HOST[:DEVICE]
// (...)": every form, with the meanings parport --help gives.
std::string deviceFormsHelped();

}  // namespace portlib
