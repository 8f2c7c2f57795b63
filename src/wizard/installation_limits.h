#pragma once
// How long the installation run waits for one component's answer before it asks the user whether to
// keep waiting or to count the component as failed and go on.
#include <chrono>

namespace wizard {

// An unattended SQL Server 2019 Express setup (with its own prerequisite checks and service start) takes
// 10 to 30 minutes on an ordinary machine and can approach 45 on an old disk; an hour leaves room for
// that without keeping a user whose tool has silently died waiting much longer than a working install
// would. Keeping on waiting arms the same period again.
inline constexpr std::chrono::milliseconds kDefaultInstallWaitLimit = std::chrono::minutes(60);

void SetInstallWaitLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds InstallWaitLimit();

}  // namespace wizard
