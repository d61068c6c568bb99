// The version of the system, which each of its programs prints in its version
// line.
#pragma once

constexpr char VEK_VERSION[] = "1.5b5";
