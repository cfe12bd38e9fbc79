// Whose program listens on the instance port. The port is one port of the
// machine, shared by all users and open to any local program: before a
// starting instance asks the listener to come to the front, it makes sure
// the listener is a program of its own user. On Linux the owners are read
// from the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6); where
// there are no such tables, every listener counts as the user's own.
#pragma once

#include <sys/types.h>

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

// The owner uids of the listening sockets in one socket table (the text of
// /proc/net/tcp, or of /proc/net/tcp6 with ipv6 set) that a connection to
// 127.0.0.1:port can reach: those bound to that port on 127.0.0.1, on the
// IPv4-mapped 127.0.0.1 or on the wildcard address.
std::vector<uid_t> loopback_listener_uids(std::string_view table, int port, bool ipv6);

struct ListenerCheck {
    bool own = false;
    QString reason;  // why the listener does not count as the user's own
};

// Whether every socket that listens on 127.0.0.1:port belongs to `uid` (and
// there is one).
ListenerCheck check_loopback_listener(uid_t uid, int port);
