// Code under test run in a child process: as another user (root reads and
// writes past the permission bits), in a mount namespace of its own, or
// where a hang must fail the test instead of holding it.
#pragma once

#include <functional>
#include <string>

// Runs body in a forked child; what it returns comes back as text. A child
// that does not end by itself within alarmSeconds is killed, and a child
// that ended otherwise than by returning adds a line that says how.
std::string RunInChild(const std::function<std::string()>& body, unsigned alarmSeconds);

// Makes this process nobody (uid and gid 65534, no groups); false if it
// could not.
bool GiveRootUp();

// Runs body as a user who is not root: in this process when it is not root,
// else in a child that gives root up.
std::string AsUnprivilegedUser(const std::function<std::string()>& body, unsigned alarmSeconds);
