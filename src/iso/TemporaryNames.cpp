/*
 * Makes random hidden names, forms the paths announced for them and reports when they are gone.
 */
#include "iso/TemporaryNames.h"

#include <cstdint>
#include <random>

#include "iso/PathText.h"

namespace safe_files {

std::string temporary_name()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string name = ".vardex-";
    std::uint64_t bits = random();
    for (int i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 0xF];
    return name + ".part";
}

std::string announced_path(const QString& shown_path, const std::string& name)
{
    const std::string folder = path_text::local_bytes(path_text::local_parent(shown_path));
    // The root already ends in its slash: "/" and "a" give "/a", not "//a".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void tell_gone(const TemporaryFileHook& hook, std::string& announced) noexcept
{
    if (hook && !announced.empty()) {
        // An exception leaving this noexcept function would end the program, so the hook's are
        // dropped.
        try {
            hook(announced, false);
        } catch (...) {
        }
    }
    announced.clear();
}

}  // namespace safe_files
