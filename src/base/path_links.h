#pragma once
// The walk down a path that finds a link or mount point anywhere on it: each folder from the drive's root
// to the path itself is opened as itself (never followed) and looked at through that handle. Used by the
// log (its /log= path) and by the platform layer's folder checks.
#include <string>

namespace app {

struct LinkOnPath {
  std::wstring part;  // the first part that is a link or cannot be looked at; empty when none is
  std::wstring what;  // for the log
};

// The first part of the path that is a reparse point (junction, symbolic link, mount point) or that
// cannot be opened as itself. With missing_ends_walk, a part that does not exist ends the walk without a
// finding (what lies below it is still to be made); otherwise it counts as found.
LinkOnPath FirstLinkOnPath(const std::wstring& path, bool missing_ends_walk = false);

// Tests: Wine makes no junctions, so a test may name the parts that are to count as links (the answer
// is asked for every part the walk looks at, after Windows' own answer); nullptr: Windows alone.
using LinkProbe = bool (*)(const std::wstring& part);
void SetLinkProbeForTests(LinkProbe probe);

// The path without trailing slashes (a drive's root keeps its "\").
std::wstring WithoutTrailingSlash(std::wstring path);

}  // namespace app
