#pragma once
// How many processors the process may keep busy at once. The machine's core count overstates it
// for a process confined by an affinity mask (taskset, a container's CPU set) or by a CPU-time
// quota of its control groups, and threads sized by it then fight over the few it may use.
#include <string>

// The processors of the calling thread's affinity mask, fewer when a control-group quota pays
// for less time than they could use (rounded up); at least 1.
unsigned usableProcessorCount();

// The processors' worth of time (rounded up) that the quota of one control-group folder pays
// for: its cpu.max ("<quota> <period>", or "max <period>" for none) where it has one, else its
// cpu.cfs_quota_us over cpu.cfs_period_us (a quota of -1 for none). 0 when the folder sets no
// quota or its files do not read as one.
unsigned cgroupCpuLimit(const std::string& folder);

// The tightest cgroupCpuLimit over the process's control groups, 0 for none: the groups that
// `cgroupFile` (laid out as /proc/self/cgroup) names, found below the control-group mounts that
// `mountInfoFile` (as /proc/self/mountinfo) lists, each with every folder above it up to its
// mount. A group outside what its mount shows is left out.
unsigned processCpuLimit(const std::string& cgroupFile, const std::string& mountInfoFile);
