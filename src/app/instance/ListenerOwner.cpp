/*
 * Finds out which users own the listening sockets that a connection to the IPv4 loopback address
 * could reach. check_loopback_listener() reads the kernel's socket tables and gives each text to
 * loopback_listener_uids(), which cuts the rows into fields and collects the uids of those that
 * match. The check passes when at least one owner was found and all of them are the given user.
 * Outside Linux it passes without looking.
 */
#include "app/instance/ListenerOwner.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr std::string_view kListenState = "0A";  // TCP_LISTEN

// The next field of a table line, separated by blanks.
std::string_view next_field(std::string_view& line)
{
    // Takes the field off the front of `line`: " 0: 0100007F:FF9B" returns "0:" and leaves "
    // 0100007F:FF9B". A line that has run out gives empty fields, so a short row needs no check of
    // its own.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

template <typename Number>
std::optional<Number> parse_number(std::string_view text, int base)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be a number: "12x" stops at the x and is refused, as are empty text and
    // a value too large for Number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The address bytes of "HHHHHHHH" (IPv4) or four such words (IPv6): the
// kernel prints each 32-bit word of the address as it lies in memory.
template <std::size_t Size>
std::optional<std::array<std::uint8_t, Size>> parse_address(std::string_view hex)
{
    std::array<std::uint8_t, Size> bytes{};
    // Eight digits for IPv4, 32 for IPv6. Checking first keeps every substr() below inside the
    // text.
    if (hex.size() != Size * 2) return std::nullopt;
    for (std::size_t word = 0; word < Size / 4; ++word) {
        const auto value = parse_number<std::uint32_t>(hex.substr(word * 8, 8), 16);
        if (!value) return std::nullopt;
        std::memcpy(bytes.data() + word * 4, &*value, 4);
    }
    return bytes;
}

bool reaches_ipv4_loopback(std::string_view hex)
{
    const auto bytes = parse_address<4>(hex);
    return bytes && (*bytes == std::array<std::uint8_t, 4>{127, 0, 0, 1} ||
                     *bytes == std::array<std::uint8_t, 4>{0, 0, 0, 0});
}

bool reaches_ipv4_loopback_from_ipv6(std::string_view hex)
{
    const auto bytes = parse_address<16>(hex);
    if (!bytes) return false;
    constexpr std::array<std::uint8_t, 16> any{};
    constexpr std::array<std::uint8_t, 16> mapped_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    return *bytes == any || *bytes == mapped_loopback;
}

}  // namespace

std::vector<uid_t> loopback_listener_uids(std::string_view table, int port, bool ipv6)
{
    std::vector<uid_t> uids;
    bool heading = true;
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        std::string_view line = table.substr(0, end);
        // The last line may lack a newline; then end is the size, and end + 1 would step past the
        // text.
        table.remove_prefix(std::min(end + 1, table.size()));
        if (std::exchange(heading, false)) continue;

        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid ..."
        next_field(line);
        const std::string_view local = next_field(line);
        next_field(line);
        const std::string_view state = next_field(line);
        // Fields are known by position alone, so each skipped one needs its call: these three pass
        // over tx:rx, tr:when and retrnsmt to reach uid, the eighth.
        next_field(line);
        next_field(line);
        next_field(line);
        const auto uid = parse_number<uid_t>(next_field(line), 10);

        const std::size_t colon = local.find(':');
        if (state != kListenState || !uid || colon == std::string_view::npos) continue;
        // The port is in hex: "FF9B" is 65435. One that doesn't parse is an empty optional, which
        // equals no port, so the row is skipped.
        if (parse_number<int>(local.substr(colon + 1), 16) != port) continue;
        const std::string_view address = local.substr(0, colon);
        if (ipv6 ? reaches_ipv4_loopback_from_ipv6(address) : reaches_ipv4_loopback(address)) uids.push_back(*uid);
    }
    return uids;
}

ListenerCheck check_loopback_listener(uid_t uid, int port)
{
#if defined(__linux__)
    std::vector<uid_t> owners;
    for (const auto& [path, ipv6] : {std::pair{"/proc/net/tcp", false}, std::pair{"/proc/net/tcp6", true}}) {
        QFile file(QString::fromLatin1(path));
        // A kernel without IPv6 has no tcp6 table; the IPv4 one must be there.
        if (!file.open(QIODevice::ReadOnly)) {
            if (ipv6) continue;
            return {false, QStringLiteral("cannot read ") + file.fileName() + QStringLiteral(": ") +
                               file.errorString()};
        }
        const QByteArray table = file.readAll();
        const std::vector<uid_t> found = loopback_listener_uids({table.constData(), std::size_t(table.size())},
                                                                port, ipv6);
        owners.insert(owners.end(), found.begin(), found.end());
    }
    // Finding nothing counts as a refusal, for instance when the listener ended after it was
    // probed.
    if (owners.empty()) return {false, QStringLiteral("no listening socket was found")};
    for (const uid_t owner : owners) {
        // One foreign owner is enough to refuse, since several sockets can match and the rows
        // don't tell which would answer.
        if (owner != uid) return {false, QStringLiteral("it belongs to the user with uid %1").arg(owner)};
    }
    return {true, {}};
#else
    (void)uid;
    (void)port;
    return {true, {}};
#endif
}
