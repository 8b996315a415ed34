/*
 * Counts the processors the process may keep busy: the calling thread's affinity mask, lowered to
 * the tightest CPU-time quota among its control groups. processCpuLimit first reads the mount
 * table for cgroup2 mounts and first-version mounts carrying the cpu controller. It then matches
 * each line of the process's cgroup file to the mounts of the same kind and maps the group's path
 * below each mount's root. From there it walks down from the mount point, reading each folder's
 * quota through cgroupCpuLimit. A limit of 0 means none and never wins a minimum.
 */
#include "platform/ProcessorCount.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

bool readFirstLine(const std::string& path, std::string& line)
{
    std::ifstream in(path);
    // A file that cannot be opened makes getline fail, so it reads as false, the same as an empty
    // file.
    return bool(std::getline(in, line));
}

// A decimal number and nothing else but surrounding white space.
bool parseNumber(const std::string& text, long long& value)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    const size_t last = text.find_last_not_of(" \t\r\n");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // from_chars takes a leading '-', so a quota of "-1" parses. Because stop must reach end,
    // "max" or "100us" fails.
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end;
}

// Processors' worth of time, rounded up; 0 unless both numbers are positive.
unsigned limitOf(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    // Division rounded up. For example, quota 150000 over period 100000 gives 1 + 1 = 2
    // processors.
    const long long processors = quota / period + (quota % period != 0 ? 1 : 0);
    return unsigned(std::min<long long>(processors, UINT_MAX));
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline yields no piece after a final separator, so one is added back. "a,b," gives a, b and
    // "", while "" gives no parts.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

struct CgroupMount {
    bool unified;   // cgroup2, else a first-version hierarchy with the cpu controller
    std::string root;
    std::string point;
};

std::vector<CgroupMount> cgroupMounts(const std::string& mountInfoFile)
{
    std::vector<CgroupMount> mounts;
    std::ifstream in(mountInfoFile);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            fields.push_back(word);
        // id, parent, device, root, mount point, options, optional fields, "-", type, source, options
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // At least six fields must precede the "-", and the type, source and options must follow
        // it. Any other line is skipped.
        if (fields.size() < 6 || dash < fields.begin() + 6 || fields.end() - dash < 4)
            continue;
        const std::string& type = dash[1];
        if (type == "cgroup2") {
            mounts.push_back({true, fields[3], fields[4]});
        } else if (type == "cgroup") {
            // For a first-version mount, the controllers appear among the super options, for
            // example "rw,cpu,cpuacct".
            const std::vector<std::string> options = split(dash[3], ',');
            if (std::find(options.begin(), options.end(), "cpu") != options.end())
                mounts.push_back({false, fields[3], fields[4]});
        }
    }
    return mounts;
}

// The group's path below the mount's root, "" for the root itself; false when the mount does
// not show the group.
bool pathBelowRoot(const std::string& group, const std::string& root, std::string& below)
{
    // A root of "/" shows the whole hierarchy. Otherwise the group must sit at or below the root
    // on a '/' boundary: with root "/a", group "/a/b" gives "/b", and "/ab" is refused.
    if (root == "/") {
        below = group;
    } else if (group.compare(0, root.size(), root) == 0 && (group.size() == root.size() || group[root.size()] == '/')) {
        below = group.substr(root.size());
    } else {
        return false;
    }
    return true;
}

// The tightest limit of the mount's folder for the group and every folder above it.
unsigned limitAlong(const CgroupMount& mount, const std::string& group)
{
    std::string below;
    if (!pathBelowRoot(group, mount.root, below))
        return 0;
    unsigned tightest = 0;
    std::string folder = mount.point;
    auto take = [&] {
        const unsigned limit = cgroupCpuLimit(folder);
        if (limit != 0 && (tightest == 0 || limit < tightest))
            tightest = limit;
    };
    // The mount point itself is taken first. For point /sys/fs/cgroup and below "/x/y", the
    // folders read are /sys/fs/cgroup, then /sys/fs/cgroup/x, then /sys/fs/cgroup/x/y.
    take();
    for (const std::string& name : split(below, '/')) {
        // Skipping ".." keeps the walk from climbing above the mount point.
        if (name.empty() || name == "." || name == "..")
            continue;
        folder += "/" + name;
        take();
    }
    return tightest;
}

unsigned affinityCount()
{
    // Machines of more processors than the default set holds refuse it: grow it until it fits.
    for (size_t processors = CPU_SETSIZE; processors <= (size_t(1) << 20); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr)
            break;
        const size_t size = CPU_ALLOC_SIZE(processors);
        const int result = sched_getaffinity(0, size, set);
        // errno is saved before CPU_FREE runs.
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0)
            return unsigned(std::max(count, 1));
        if (error != EINVAL)
            break;
    }
    // A count from sysconf is used when no affinity mask could be read, or 1 when sysconf fails.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1;
}

} // namespace

unsigned cgroupCpuLimit(const std::string& folder)
{
    std::string line;
    long long quota = 0, period = 0;
    // When cpu.max exists, its answer is final. "max 100000" fails to parse as a quota and returns
    // 0, without trying the first-version files.
    if (readFirstLine(folder + "/cpu.max", line)) {
        std::istringstream fields(line);
        std::string quotaText, periodText;
        if (!(fields >> quotaText >> periodText) || !parseNumber(quotaText, quota) || !parseNumber(periodText, period))
            return 0;
        return limitOf(quota, period);
    }
    std::string periodLine;
    if (!readFirstLine(folder + "/cpu.cfs_quota_us", line) || !readFirstLine(folder + "/cpu.cfs_period_us", periodLine))
        return 0;
    // A first-version quota of -1 parses, and limitOf turns it into 0.
    if (!parseNumber(line, quota) || !parseNumber(periodLine, period))
        return 0;
    return limitOf(quota, period);
}

unsigned processCpuLimit(const std::string& cgroupFile, const std::string& mountInfoFile)
{
    const std::vector<CgroupMount> mounts = cgroupMounts(mountInfoFile);
    if (mounts.empty())
        return 0;
    unsigned tightest = 0;
    std::ifstream in(cgroupFile);
    for (std::string line; std::getline(in, line);) {
        // hierarchy:controllers:path, the path itself possibly holding ':'
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string hierarchy = line.substr(0, first);
        const std::vector<std::string> controllers = split(line.substr(first + 1, second - first - 1), ',');
        const std::string group = line.substr(second + 1);
        // split("") returns no parts, so a cgroup2 line is hierarchy "0" with an empty list. A
        // first-version line counts only when "cpu" is among its controllers, as in
        // "4:cpu,cpuacct:/x".
        const bool unified = hierarchy == "0" && controllers.empty();
        if (!unified && std::find(controllers.begin(), controllers.end(), "cpu") == controllers.end())
            continue;
        // Each mount of the same kind is tried, since a hierarchy may be mounted more than once. A
        // mount whose root does not hold the group gives 0 and changes nothing.
        for (const CgroupMount& mount : mounts) {
            if (mount.unified != unified)
                continue;
            const unsigned limit = limitAlong(mount, group);
            if (limit != 0 && (tightest == 0 || limit < tightest))
                tightest = limit;
        }
    }
    return tightest;
}

unsigned usableProcessorCount()
{
    unsigned count = affinityCount();
    const unsigned quota = processCpuLimit("/proc/self/cgroup", "/proc/self/mountinfo");
    // A quota only lowers the mask's count and never raises it. 1 is the least this returns.
    if (quota != 0)
        count = std::min(count, quota);
    return std::max(count, 1u);
}
