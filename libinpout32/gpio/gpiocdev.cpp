// SPDX-License-Identifier: MIT
// The parts of gpiochips.h that speak to the kernel's GPIO character device, version 2: built
// where <linux/gpio.h> has it.
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "libinpout32/gpio/gpiochips.h"
#include "posix/error.h"

namespace portlib {

namespace {

// A fixed-size name of the kernel's, which fills its field without a terminator when it is as
// long as the field.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

int ioctlError(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument) == 0 ? 0 : errno;
}

}  // namespace

posix::UniqueFd openGpioChip(const std::string& path) {
    posix::UniqueFd chip(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    int error = chip ? 0 : errno;
    struct stat st {};
    // Only a character device is asked whether it is a GPIO chip; anything else is not one.
    if (!error) error = ::fstat(chip.get(), &st) != 0 ? errno : S_ISCHR(st.st_mode) ? 0 : ENOTTY;
    gpiochip_info info{};
    if (!error) error = ioctlError(chip.get(), GPIO_GET_CHIPINFO_IOCTL, &info);
    if (error)
        posix::throwErrno(error,
                          {"cannot open the GPIO chip " + path, gpioOpenRemedy(path, error)});
    return chip;
}

GpioChipInfo describeGpioChip(int chip, const std::string& path) {
    gpiochip_info about{};
    if (const int error = ioctlError(chip, GPIO_GET_CHIPINFO_IOCTL, &about))
        posix::throwErrno(error, {"cannot read the GPIO chip " + path});
    GpioChipInfo info{fieldText(about.name), fieldText(about.label), {}, {}};
    for (unsigned offset = 0; offset < about.lines; ++offset) {
        GpioLineState line = gpioLineState(chip, offset, path);
        info.lineNames.push_back(std::move(line.name));
        info.consumers.push_back(std::move(line.consumer));
    }
    return info;
}

GpioLineState gpioLineState(int chip, unsigned offset, const std::string& path) {
    gpio_v2_line_info line{};
    line.offset = offset;
    if (const int error = ioctlError(chip, GPIO_V2_GET_LINEINFO_IOCTL, &line))
        posix::throwErrno(error, {"cannot read line " + std::to_string(offset) + " of " + path});
    const std::string consumer = fieldText(line.consumer);
    return {fieldText(line.name),
            line.flags & GPIO_V2_LINE_FLAG_USED ? (consumer.empty() ? "?" : consumer) : "",
            (line.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0};
}

namespace {

class KernelLineOps final : public GpioLineOps {
public:
    int levels(int request, std::uint64_t* levels) override {
        gpio_v2_line_values values{0, ~std::uint64_t{0}};
        if (::ioctl(request, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) return errno;
        *levels = values.bits;
        return 0;
    }
    int zero(int request) override {
        gpio_v2_line_values values{0, ~std::uint64_t{0}};
        return ::ioctl(request, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0 ? 0 : errno;
    }
    bool isOutput(int chip, unsigned offset) override {
        gpio_v2_line_info line{};
        line.offset = offset;
        return ::ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &line) == 0 &&
               (line.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
    }
};

}  // namespace

GpioLineOps& gpioKernelOps() {
    static KernelLineOps ops;
    return ops;
}

int GpioLineRequest::request(int chip, const std::vector<unsigned>& offsets,
                             GpioDirection direction, const std::string& consumer,
                             std::uint64_t outputs) {
    if (offsets.empty() || offsets.size() > GPIO_V2_LINES_MAX) return EINVAL;
    gpio_v2_line_request request{};
    std::copy(offsets.begin(), offsets.end(), request.offsets);
    request.num_lines = static_cast<std::uint32_t>(offsets.size());
    // The kernel's field holds the name cut to its size, always terminated.
    consumer.copy(request.consumer, sizeof request.consumer - 1);
    // Neither direction flag: each line as it is.
    request.config.flags = direction == GpioDirection::Input    ? GPIO_V2_LINE_FLAG_INPUT
                           : direction == GpioDirection::Output ? GPIO_V2_LINE_FLAG_OUTPUT
                                                                : 0;
    count_ = offsets.size();
    if (direction == GpioDirection::Output) {
        request.config.num_attrs = 1;
        gpio_v2_line_config_attribute& levels = request.config.attrs[0];
        levels.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        levels.attr.values = outputs & all();
        levels.mask = all();
    }
    if (const int error = ioctlError(chip, GPIO_V2_GET_LINE_IOCTL, &request)) return error;
    fd_.reset(request.fd);
    return 0;
}

std::uint64_t GpioLineRequest::all() const {
    return count_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
}

int GpioLineRequest::values(std::uint64_t& levels) const {
    gpio_v2_line_values values{0, all()};
    const int error = ioctlError(fd_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
    if (!error) levels = values.bits & all();
    return error;
}

int GpioLineRequest::setValues(std::uint64_t levels) {
    gpio_v2_line_values values{levels & all(), all()};
    return ioctlError(fd_.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
}

int GpioLineRequest::turnOutputs(std::uint64_t levels) {
    gpio_v2_line_config config{};
    config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    config.num_attrs = 1;
    config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    config.attrs[0].attr.values = levels & all();
    config.attrs[0].mask = all();
    return ioctlError(fd_.get(), GPIO_V2_LINE_SET_CONFIG_IOCTL, &config);
}

}  // namespace portlib
