/*
 * Checks how the process works out how many processors it may use: the calling thread's affinity
 * mask, capped by any control-group processor quota. cgroupCpuLimit reads one group folder's
 * cpu.max or, without it, cpu.cfs_quota_us and cpu.cfs_period_us, and rounds quota over period up
 * to whole processors. processCpuLimit finds the process's groups through a cgroup file and a
 * mount table and takes the tightest limit. The quota tests build those files in a temporary
 * folder, while the affinity test narrows the real mask and gets it back through AffinityScope. A
 * limit of 0 throughout means no quota.
 */
#include "platform/ProcessorCount.h"

#include "tests/common/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>

using QVTest::TemporaryDirectory;

namespace {

// Creates the parent folders first, so names such as v2/a/b/cpu.max can be written straight into
// an empty folder.
void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the code under test reads it.
    std::ofstream(path) << text;
}

// The calling thread's affinity for the life of the object, given back afterwards.
class AffinityScope {
public:
    // Pid 0 means the calling thread; ok_ records whether saved_ holds a real mask, and the
    // destructor puts it back only then.
    AffinityScope() { ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0; }
    ~AffinityScope()
    {
        if (ok_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    bool ok() const { return ok_; }
    const cpu_set_t& saved() const { return saved_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

} // namespace

// Confined to one or two processors, the process counts those, not the machine's.
TEST(ProcessorCount, FollowsTheAffinityMask)
{
    AffinityScope scope;
    ASSERT_TRUE(scope.ok());
    std::vector<int> allowed;
    // Lists the processors the thread may run on now, in index order, before any narrowing.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &scope.saved()))
            allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    // The real quota of the test's own groups, so the expectations still hold when the test itself
    // runs under a limit.
    const unsigned quota = processCpuLimit("/proc/self/cgroup", "/proc/self/mountinfo");
    // The smaller of quota and n, with 0 meaning no quota: quota 2 and n 8 gives 2, quota 0 and n
    // 8 gives 8.
    auto expected = [&](unsigned n) { return quota != 0 && quota < n ? quota : n; };
    EXPECT_EQ(usableProcessorCount(), expected(unsigned(allowed.size())));
    // Narrows the mask to the first one, then the first two allowed processors; two is skipped
    // where only one is allowed.
    for (size_t n : {size_t(1), size_t(2)}) {
        if (n > allowed.size())
            continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < n; ++i)
            CPU_SET(allowed[i], &set);
        // This changes the thread's real mask; the AffinityScope above restores the saved one when
        // the test ends.
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(usableProcessorCount(), expected(unsigned(n))) << n;
    }
}

// One control-group folder's files, as the two generations of the interface lay them out.
TEST(ProcessorCount, QuotaOfAFolder)
{
    // Expected limits round quota over period up: 150000 over 100000 gives 2, 20000 over 100000
    // gives 1. A missing file or period, a quota of max or -1, a zero period, words or a number
    // with trailing characters give 0, and cpu.max is taken over the older files whenever it is
    // present, even when it sets no quota.
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        unsigned limit;
    } cases[] = {
        {"no files", {}, 0},
        {"cpu.max without a quota", {{"cpu.max", "max 100000\n"}}, 0},
        {"cpu.max of two processors", {{"cpu.max", "200000 100000\n"}}, 2},
        {"cpu.max of a processor and a half", {{"cpu.max", "150000 100000\n"}}, 2},
        {"cpu.max of a fifth", {{"cpu.max", "20000 100000\n"}}, 1},
        {"cpu.max of a quota alone", {{"cpu.max", "200000\n"}}, 0},
        {"cpu.max with words", {{"cpu.max", "lots 100000\n"}}, 0},
        {"cpu.max with a zero period", {{"cpu.max", "200000 0\n"}}, 0},
        {"cpu.max before the older files",
         {{"cpu.max", "max 100000\n"}, {"cpu.cfs_quota_us", "100000\n"}, {"cpu.cfs_period_us", "100000\n"}}, 0},
        {"older files of three processors", {{"cpu.cfs_quota_us", "300000\n"}, {"cpu.cfs_period_us", "100000\n"}}, 3},
        {"older files without a quota", {{"cpu.cfs_quota_us", "-1\n"}, {"cpu.cfs_period_us", "100000\n"}}, 0},
        {"older files without a period", {{"cpu.cfs_quota_us", "300000\n"}}, 0},
        {"older files with a number cut short", {{"cpu.cfs_quota_us", "300000x\n"}, {"cpu.cfs_period_us", "100000\n"}}, 0},
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        for (const auto& [name, text] : c.files)
            writeFile(folder.file(name), text);
        EXPECT_EQ(cgroupCpuLimit(folder.path()), c.limit) << c.what;
    }
}

// The process's groups, found through the mount table: the tightest quota on the way from the
// mount down to the group counts, whichever generation holds it.
TEST(ProcessorCount, QuotaOfTheProcessGroups)
{
    // Mount lines follow the kernel's mountinfo layout: the fourth field is the root of the
    // hierarchy the mount shows, the fifth the mount point, and after the dash come the type and
    // its options. A group is looked up below the mount point by its path relative to that root,
    // so a group outside it is not found; a quota of 1 on a beats 4 on a/b; 250000 over 100000
    // rounds up to 3; a hierarchy mounted only for cpuset is not read.
    const struct {
        const char* what;
        std::string cgroup;
        std::string mounts;   // "@" stands for the test's folder
        std::map<std::string, std::string> files;
        unsigned limit;
    } cases[] = {
        {"unified, quota on the group", "0::/a/b\n", "41 31 0:38 / @/v2 rw,relatime - cgroup2 cgroup2 rw\n",
         {{"v2/a/b/cpu.max", "200000 100000"}}, 2},
        {"unified, a tighter quota above the group", "0::/a/b\n",
         "41 31 0:38 / @/v2 rw,relatime shared:9 - cgroup2 cgroup2 rw\n",
         {{"v2/a/cpu.max", "100000 100000"}, {"v2/a/b/cpu.max", "400000 100000"}}, 1},
        {"unified, mounted from the group itself", "0::/pod/x\n", "41 31 0:38 /pod/x @/v2 rw - cgroup2 cgroup2 rw\n",
         {{"v2/cpu.max", "300000 100000"}}, 3},
        {"unified, a group the mount does not show", "0::/other\n", "41 31 0:38 /pod @/v2 rw - cgroup2 cgroup2 rw\n",
         {{"v2/cpu.max", "300000 100000"}}, 0},
        {"older cpu hierarchy", "4:cpu,cpuacct:/job\n0::/\n",
         "32 31 0:29 / @/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
         "41 31 0:38 / @/v2 rw - cgroup2 cgroup2 rw\n",
         {{"cpu/job/cpu.cfs_quota_us", "250000"}, {"cpu/job/cpu.cfs_period_us", "100000"}}, 3},
        {"older hierarchy of another controller", "3:cpuset:/job\n",
         "34 31 0:31 / @/cpuset rw - cgroup cgroup rw,cpuset\n",
         {{"cpuset/job/cpu.cfs_quota_us", "100000"}, {"cpuset/job/cpu.cfs_period_us", "100000"}}, 0},
        {"no control-group mounts", "0::/a\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n",
         {{"v2/a/cpu.max", "100000 100000"}}, 0},
        {"lines that are no mount", "0::/a\n", "garbage\n41 31 - cgroup2\n", {}, 0},
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        std::string mounts = c.mounts;
        // Replaces every @ with the folder path, so the mount points in the table land inside the
        // test's folder.
        for (size_t at; (at = mounts.find('@')) != std::string::npos;)
            mounts.replace(at, 1, folder.path());
        writeFile(folder.file("cgroup"), c.cgroup);
        writeFile(folder.file("mountinfo"), mounts);
        for (const auto& [name, text] : c.files)
            writeFile(folder.file(name), text);
        // Both file paths are passed in, so nothing under /proc is read for these cases.
        EXPECT_EQ(processCpuLimit(folder.file("cgroup"), folder.file("mountinfo")), c.limit) << c.what;
    }
}
