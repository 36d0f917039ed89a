// Scripts for ScriptedUdpPeer that play a Half-Life remote-console server:
// "challenge rcon" gets the challenge, "rcon <challenge> <password>
// <command>" the reply datagrams (FF FF FF FF 'l' and the text each), a
// wrong challenge "Bad challenge.", a wrong password "Bad rcon_password.".
#pragma once

#include "peers/ScriptedUdpPeer.h"

#include <string>
#include <vector>

struct HalfLifeRconScript {
  struct Options {
    unsigned challenge = 1234567890u;
    std::string password = "secret";
    // The reply datagrams to a command, whole (header included).
    std::vector<std::string> reply;
    // The first commands that are refused with "Bad challenge." although
    // their challenge is right.
    int badChallenges = 0;
    // An old server: no answer to the challenge request, commands without
    // a challenge taken.
    bool noChallenge = false;
  };

  // FF FF FF FF, 'l' and the text: one reply datagram.
  static std::string Print(const std::string& text);
  // One piece of a split reply: FE FF FF FF, the id, the piece byte, then
  // the bytes.
  static std::string Piece(int number, int count, const std::string& bytes);
  static ScriptedUdpPeer::Script Server(Options options);
};
