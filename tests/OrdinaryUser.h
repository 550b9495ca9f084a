#pragma once
// Permission bits as an ordinary user meets them. Tests run as root here and in CI, and nothing stops root: as root,
// the code under test runs as the user nobody instead.

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

namespace tests
{
// The ids of the user that AsOrdinaryUser runs as: this process's own, or nobody's for root. False when root finds
// no such user.
inline bool OrdinaryUser(uid_t& uid, gid_t& gid)
{
  uid = geteuid();
  gid = getegid();
  if (uid != 0) return true;
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) return false;
  uid = nobody->pw_uid;
  gid = nobody->pw_gid;
  return true;
}

// Runs body as that user: as root, with nobody's effective user id for every thread of the process (the threads the
// code under test starts included) until body returns. False, with nothing run, when there is no such user. Body
// must return (no ASSERT inside it), so that root is root again afterwards.
inline bool AsOrdinaryUser(const std::function<void()>& body)
{
  uid_t uid = 0;
  gid_t gid = 0;
  if (!OrdinaryUser(uid, gid)) return false;
  const bool root = geteuid() == 0;
  if (root && seteuid(uid) != 0) return false;
  body();
  return !root || seteuid(0) == 0;
}
} // namespace tests
