#pragma once
// The messages between the program and its guard (src/guard), one byte each on a Unix
// SOCK_SEQPACKET socket pair; the guard's end is its descriptor GuardSocketFd.
namespace links::guard
{

inline constexpr int GuardSocketFd = 3;

// Guard -> program, once, when it is ready to watch.
inline constexpr char Ready = 'R';
// Program -> guard.
inline constexpr char HoldPort = 'P'; // carries a duplicate of the open device port (SCM_RIGHTS)
inline constexpr char DropPort = 'D'; // the port is being closed; answered with DropPort once
                                      // the guard's duplicate is closed (a port opened with
                                      // TIOCEXCL cannot be opened again while it is held)
inline constexpr char Bye = 'B';      // the shutdown ran: end without writing

} // namespace links::guard
