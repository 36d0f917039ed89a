// The process's shutdown request. The program makes it as it begins to quit;
// from then on every wait for the network through win::poll gives up at
// once, as a blocking Winsock call gives up when it is cancelled, so that
// queries, mail sends and uploads in flight end and their threads can be
// stopped without waiting for what their servers do (a silent server, a
// slow one, one that never stops sending).
//
// Code that waits on sockets on a worker thread waits with win::poll, never
// with ::poll, and ends its work when the wait is cancelled.
//
// Quitting must not wait for what servers do. win::BeginShutdown() (the program
// calls it as it begins its teardown) sets a process-wide flag and makes an
// eventfd of the layer readable; win::poll is poll(2) with that descriptor
// added, so a wait that has begun wakes at once and every later one returns at
// once: -1, errno ECANCELED, last error WSAEINTR (Winsock's cancelled blocking
// call; WSAErrorFromErrno(ECANCELED) gives it too). Every socket wait of a
// worker goes through it: the queries' UDP sockets (rvnet::QuerySocket, the
// Half-Life-style engine), the ICMP probe and QFSecureSocket (POP3, SMTP, which
// reports Aborted); FTP uploads ask IsShuttingDown() in libcurl's progress
// call, about once a second. A wait that must not end early (the GUI thread
// waiting for a worker to stop) uses the plain waits, which the flag does not
// touch. EndShutdown() clears the request, for a process that starts an engine
// again (tests); nothing else does. ShutdownRequests() counts the requests
// (each call, also one made while the flag is set): EngineHost::Install clears
// only the request the last engine ended with, never one made since (a
// termination signal early in a start, before the engine exists).
//
// A quit must also end whatever plug-in code holds its threads.
// StartQuitDeadline(bound, note) (the program calls it early, before any
// plug-in code runs) starts a thread that waits on a second eventfd, readable
// once the quit begins (ArmQuitDeadline, async-signal-safe; BeginShutdown arms
// it too), sleeps until bound after the first arm on the monotonic clock and
// ends the process with _exit(0), writing note to stderr first unless the
// quit's work was done by then (QuitDone, which the program calls as its quit
// ends: whichever of the two claims the quit first decides, so a quit done in
// time is never called late, and a QuitDone that comes second waits for the
// deadline's end). It takes no lock and needs nothing
// of the loader, so a loader left locked or a thread held in plug-in code does
// not hold it. Where no deadline thread was started (tests), EndShutdown
// disarms it again.
#pragma once

#include <poll.h>

#include <chrono>
#include <string>

namespace win {

// Idempotent; safe from any thread and from a signal handler.
void BeginShutdown();
bool IsShuttingDown();
// Clears the request: for a process that starts an engine again after it
// shut one down (tests).
void EndShutdown();
// How many times the shutdown was requested in the process, each call
// counted (also one made while it was requested already): tells a request
// made since some moment from an older one.
unsigned long ShutdownRequests();

// The quit's deadline. Once started (by the program, early, before any
// plug-in code runs), a thread of its own waits for the quit to begin
// (ArmQuitDeadline, or BeginShutdown, which arms it too) and, `bound` after
// it began, ends the process with _exit(0), whatever the other threads do,
// first writing `note` to standard error unless the quit's work was done by
// then (QuitDone): plug-in code that hangs in a
// load, a removal or a teardown cannot hold a quit. The store's commits are
// durable as they happen, so nothing committed is lost; what the quit had
// not written by then is not written. The thread needs no lock and no
// loader, so a loader left locked does not hold it either.
void StartQuitDeadline(std::chrono::milliseconds bound, const std::string& note);
// Idempotent; safe from any thread and from a signal handler. The bound
// counts from the first call.
void ArmQuitDeadline();
// The quit's work is done: a deadline that comes after this ends what is
// left of the process without its note. Where the deadline came first, this
// never returns (the deadline writes its note and ends the process).
void QuitDone();

// poll(2), but once the shutdown has begun (also during the wait) it returns
// -1 with errno ECANCELED and WSAEINTR as the thread's last error, whatever
// the descriptors are doing.
int poll(pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace win
