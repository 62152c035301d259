// Steps that must not run with root's rights: a test of "access denied"
// passes for the wrong reason when root, which may write anything, runs it.
//
//     EXPECT_EQ(zt::run_unprivileged([&] {
//         return ::open(path, O_WRONLY) < 0 ? std::string() : "could write";
//     }), "");
#pragma once

#include <functional>
#include <string>

namespace zt {

// The user and group a root test drops to.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `step` in a child process, as kUnprivilegedId with no supplementary
// groups when this process is root; what the step returned, or a note
// saying why the child could not run it or did not end normally.
std::string run_unprivileged(const std::function<std::string()>& step);

// The same in a child that keeps this process's rights: for a step that may
// end the process or change its state for good.
std::string run_in_child(const std::function<std::string()>& step);

}  // namespace zt
