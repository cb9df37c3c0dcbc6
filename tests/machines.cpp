/*
 * Turns the text of a named test machine into a scripted state of the fake runtime. One reader
 * goes through the text line by line: device lines append zeroed records, other machines can be
 * pulled in by recursion, and a field line changes the device appended last, so the order of lines
 * matters. The result is either handed back as a plain list of devices or passed to the fake
 * together with its count and failures. Any line that cannot be read ends in an exception carrying
 * the machine's name and the line number.
 */
#include "machines.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "gpu/statuses.h"
#include "machines_data.h"

namespace machines {
namespace {

using fake_cuda::call;

struct failure {
    call which;
    cudaError_t status;
    bool stores;
    // Stays -1 where the fail line names no device.
    int device;
};

struct machine {
    std::vector<fake_cuda::device> devices;
    std::optional<int> count; // what cudaGetDeviceCount stores, where not the number of devices
    std::vector<failure> failures;
};

// Being noreturn, it lets the lookups below end in a call to it without a return value.
[[noreturn]] void refuse(const std::string &name, int line, const std::string &why)
{
    throw std::runtime_error("tests/machines/" + name + ".machine:" + std::to_string(line) + ": " + why);
}

const char *text_of(const std::string &name)
{
    for (int i = 0; i < machines_data::count; ++i)
        if (name == machines_data::all[i].name)
            return machines_data::all[i].text;
    return nullptr;
}

// A device with every value zero.
fake_cuda::device blank()
{
    fake_cuda::device d;
    std::memset(&d.prop, 0, sizeof d.prop);
    return d;
}

// A whole decimal number within [low, high].
long long number(const std::string &word, long long low, long long high, const std::string &name, int line)
{
    // The empty word needs its own test, since strtoll would leave end on the terminating NUL as
    // it does after a good number. errno is cleared first because strtoll sets it on overflow but
    // never resets it. "12x" is refused because end stops at the x.
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno != 0 || v < low || v > high)
        refuse(name, line, "not a number in range: " + word);
    return v;
}

int int_value(const std::string &word, const std::string &name, int line)
{
    return static_cast<int>(number(word, -2147483647LL - 1, 2147483647LL, name, line));
}

std::size_t size_value(const std::string &word, const std::string &name, int line)
{
    // strtoull accepts a minus sign and wraps the value, so "-1" would come back as the largest
    // number; the sign is refused before the conversion.
    if (word.empty() || word[0] == '-')
        refuse(name, line, "not a size: " + word);
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(word.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v > SIZE_MAX)
        refuse(name, line, "not a size: " + word);
    return static_cast<std::size_t>(v);
}

// Where this release keeps a value the record dropped in 13.0: the record
// before, the attributes from 13.0 on. CUDART_VERSION comes with the
// runtime's own header; the stand-in defines none and keeps the fields.
void moved_value(fake_cuda::device &d, const std::string &field, int value)
{
#if defined(CUDART_VERSION) && CUDART_VERSION >= 13000
    // The last branch takes every other field as the overlap flag, so the caller must pass only
    // these three names.
    const cudaDeviceAttr attr = field == "clockRate"         ? cudaDevAttrClockRate
                                : field == "memoryClockRate" ? cudaDevAttrMemoryClockRate
                                                             : cudaDevAttrGpuOverlap;
    d.attributes.emplace_back(static_cast<int>(attr), value);
#else
    (field == "clockRate" ? d.prop.clockRate : field == "memoryClockRate" ? d.prop.memoryClockRate : d.prop.deviceOverlap) = value;
#endif
}

// The name is taken from rest, the unsplit text, so its spaces survive; all other fields use the
// split words in v.
void set_field(fake_cuda::device &d, const std::string &field, const std::vector<std::string> &v,
               const std::string &rest, const std::string &name, int line)
{
    auto want = [&](std::size_t n) {
        if (v.size() != n)
            refuse(name, line, field + " takes " + std::to_string(n) + " value(s)");
    };
    cudaDeviceProp &p = d.prop;
    if (field == "name") {
        // A name that fills the field exactly is accepted and leaves no room for a NUL, so a
        // machine can serve an unterminated name. Shorter names are followed by zeros from the
        // memset.
        if (rest.size() > sizeof p.name)
            refuse(name, line, "a name of more than 256 characters");
        std::memset(p.name, 0, sizeof p.name);
        std::memcpy(p.name, rest.data(), rest.size());
        return;
    }
    if (field == "maxThreadsDim" || field == "maxGridSize") {
        want(3);
        int *a = field == "maxThreadsDim" ? p.maxThreadsDim : p.maxGridSize;
        for (int i = 0; i < 3; ++i)
            a[i] = int_value(v[static_cast<std::size_t>(i)], name, line);
        return;
    }
    // The count is checked before the field is looked up, so an unknown field with two values is
    // refused for its count, not its name.
    want(1);
    // These come before the tables because a record without the members could not compile a member
    // pointer to them.
    if (field == "clockRate" || field == "memoryClockRate" || field == "deviceOverlap") {
        moved_value(d, field, int_value(v[0], name, line));
        return;
    }
    struct sized {
        const char *field;
        std::size_t cudaDeviceProp::*member;
    };
    // Sizes and integers need separate tables, as a member pointer carries the member's type. A
    // further single-value field of either type needs just a row here or below.
    static const sized sizes[] = {{"totalGlobalMem", &cudaDeviceProp::totalGlobalMem},
                                  {"totalConstMem", &cudaDeviceProp::totalConstMem},
                                  {"sharedMemPerBlock", &cudaDeviceProp::sharedMemPerBlock}};
    for (const sized &s : sizes)
        if (field == s.field) {
            p.*s.member = size_value(v[0], name, line);
            return;
        }
    struct integer {
        const char *field;
        int cudaDeviceProp::*member;
    };
    static const integer ints[] = {
        {"regsPerBlock", &cudaDeviceProp::regsPerBlock},
        {"warpSize", &cudaDeviceProp::warpSize},
        {"maxThreadsPerBlock", &cudaDeviceProp::maxThreadsPerBlock},
        {"major", &cudaDeviceProp::major},
        {"minor", &cudaDeviceProp::minor},
        {"multiProcessorCount", &cudaDeviceProp::multiProcessorCount},
        {"memoryBusWidth", &cudaDeviceProp::memoryBusWidth},
        {"l2CacheSize", &cudaDeviceProp::l2CacheSize},
        {"asyncEngineCount", &cudaDeviceProp::asyncEngineCount},
    };
    for (const integer &s : ints)
        if (field == s.field) {
            p.*s.member = int_value(v[0], name, line);
            return;
        }
    refuse(name, line, "no field " + field);
}

cudaError_t status_named(const std::string &word, const std::string &name, int line)
{
    for (const gpu_statuses::status &s : gpu_statuses::known)
        if (word == s.name)
            return static_cast<cudaError_t>(s.code);
    refuse(name, line, "no status " + word);
}

call call_named(const std::string &word, const std::string &name, int line)
{
    if (word == "cudaGetDeviceCount")
        return call::device_count;
    if (word == "cudaGetDeviceProperties")
        return call::device_properties;
    if (word == "cudaDeviceGetAttribute")
        return call::device_attribute;
    if (word == "cudaMemcpyToSymbol")
        return call::copy_to_symbol;
    refuse(name, line, "no call " + word);
}

machine load(const std::string &name, int depth = 0)
{
    const char *text = text_of(name);
    if (text == nullptr)
        throw std::runtime_error("no test machine " + name + " (tests/machines/" + name + ".machine)");
    // The first machine is at depth 0, so a machine that includes itself is read nine times and
    // refused at depth 9.
    if (depth > 8)
        throw std::runtime_error("tests/machines/" + name + ".machine: its devices lines go round");
    machine m;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        // Counted before blank lines and comments are skipped, so messages give the line's place
        // in the text.
        ++line;
        if (raw.empty() || raw[0] == '#')
            continue;
        std::istringstream words(raw);
        std::string key, word;
        std::vector<std::string> v;
        words >> key;
        while (words >> word)
            v.push_back(word);
        // Skips the key and one separator, counted from the start of the line, so the key must
        // begin in the first column. For "device Tesla K80" that is 7 characters, leaving "Tesla
        // K80".
        std::string rest = raw.size() > key.size() + 1 ? raw.substr(key.size() + 1) : "";
        if (key == "device") {
            if (rest.empty())
                refuse(name, line, "a device needs a name");
            m.devices.push_back(blank());
            set_field(m.devices.back(), "name", v, rest, name, line);
        } else if (key == "devices") {
            if (v.empty() || v.size() > 2)
                refuse(name, line, "devices MACHINE [N]");
            long long times = v.size() == 2 ? number(v[1], 0, 4096, name, line) : 1;
            // Only the devices are taken; a count or failures in the included machine are dropped.
            // It is read once and then copied, and with N of 0 it must still be readable.
            const std::vector<fake_cuda::device> more = load(v[0], depth + 1).devices;
            for (long long i = 0; i < times; ++i)
                m.devices.insert(m.devices.end(), more.begin(), more.end());
        } else if (key == "count") {
            if (v.size() != 1)
                refuse(name, line, "count N");
            m.count = int_value(v[0], name, line);
        } else if (key == "fail") {
            if (v.size() < 2)
                refuse(name, line, "fail CALL STATUS [stores] [device N]");
            failure f{call_named(v[0], name, line), status_named(v[1], name, line), false, -1};
            // "device" consumes the following word through ++i. In "CALL STATUS stores device 1",
            // i goes from 2 to 3, reads the 1 at 4, and the loop ends at 5. A trailing "device"
            // without a number is refused.
            for (std::size_t i = 2; i < v.size(); ++i) {
                if (v[i] == "stores")
                    f.stores = true;
                else if (v[i] == "device" && i + 1 < v.size())
                    f.device = int_value(v[++i], name, line);
                else
                    refuse(name, line, "fail CALL STATUS [stores] [device N]");
            }
            m.failures.push_back(f);
        } else {
            if (m.devices.empty())
                refuse(name, line, key + " before any device");
            // After a devices line this changes only the last copy.
            set_field(m.devices.back(), key, v, rest, name, line);
        }
    }
    return m;
}

} // namespace

std::vector<std::string> names()
{
    std::vector<std::string> all;
    for (int i = 0; i < machines_data::count; ++i)
        all.emplace_back(machines_data::all[i].name);
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<fake_cuda::device> devices(const std::string &name)
{
    // Reads the whole text, so a bad count or fail line throws here too.
    return load(name).devices;
}

void serve(const std::string &name)
{
    // Loading finishes before the first call to the fake, so a bad line throws without having
    // changed its script.
    const machine m = load(name);
    fake_cuda::serve(m.devices);
    // Tests whether a count line was given, not its value, so a count of 0 is stored as well.
    if (m.count)
        fake_cuda::store_count(*m.count);
    for (const failure &f : m.failures)
        fake_cuda::fail(f.which, f.status, f.stores, f.device);
}

#if defined(CUDART_VERSION) && CUDART_VERSION >= 13000
// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this source.
const bool values_are_attributes = true;
#else
const bool values_are_attributes = false;
#endif

std::vector<std::string> attribute_calls(int device)
{
    if (!values_are_attributes)
        return {};
    const std::string d = std::to_string(device);
    // The clock, the memory clock and the overlap flag, by attribute number. For device 1 the
    // first is "cudaDeviceGetAttribute(13, 1)".
    return {"cudaDeviceGetAttribute(13, " + d + ")", "cudaDeviceGetAttribute(36, " + d + ")",
            "cudaDeviceGetAttribute(15, " + d + ")"};
}

} // namespace machines
