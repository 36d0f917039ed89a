#include "startup/CommandLine.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_escape_char.hpp>

#include <cwctype>

namespace sp = boost::spirit::classic;

namespace {

using Iterator = std::wstring::const_iterator;

// What the actions fill while one switch is read.
struct SwitchState {
  CommandLineSwitches& switches;
  std::wstring key;
  std::wstring value;
};

struct assign_string {
  std::wstring& target;
  void operator()(Iterator first, Iterator last) const { target.assign(first, last); }
};

struct add_keyvalue_pair {
  SwitchState& state;
  // emplace keeps the first value of a repeated key.
  void operator()(Iterator, Iterator) const { state.switches.emplace(state.key, state.value); }
};

// switch = ('-' | '/') key '=' value. The rules are not lexical: blanks are
// skipped before every character, and the action sees the stretch from the
// first to the last character matched. With wholeArgument the switch is a
// whole program argument whose quotes the shell may have taken away.
struct keyvalue_grammar : sp::grammar<keyvalue_grammar> {
  keyvalue_grammar(SwitchState& state, bool wholeArgument)
      : state(state), wholeArgument(wholeArgument) {}

  template <typename ScannerT>
  struct definition {
    explicit definition(const keyvalue_grammar& self) {
      using sp::ch_p;
      escaped = sp::escape_char_parser<sp::lex_escapes, wchar_t>() - ch_p(L'"');
      quoted = ch_p(L'"') >> (+escaped)[assign_string{self.state.value}] >> ch_p(L'"');
      plain = (+sp::alnum_p)[assign_string{self.state.value}];
      rest = (+sp::anychar_p)[assign_string{self.state.value}];
      if (self.wholeArgument)
        value = (quoted >> sp::end_p) | (plain >> sp::end_p) | rest;
      else
        value = quoted | plain;
      key = (+sp::alnum_p)[assign_string{self.state.key}];
      keyvalue = (ch_p(L'-') | ch_p(L'/')) >> key >> ch_p(L'=') >> value;
      top = keyvalue[add_keyvalue_pair{self.state}];
    }
    const sp::rule<ScannerT>& start() const { return top; }

    sp::rule<ScannerT> escaped, quoted, plain, rest, value, key, keyvalue, top;
  };

  SwitchState& state;
  bool wholeArgument;
};

}  // namespace

namespace CommandLine {

void ParseLine(const std::wstring& line, CommandLineSwitches& switches) {
  SwitchState state{switches, {}, {}};
  keyvalue_grammar keyvalue(state, false);
  // cmdline_grammar: any number of switches; whatever follows the last one
  // is ignored.
  sp::parse(line.begin(), line.end(), *keyvalue, sp::space_p);
}

void ParseArguments(const std::vector<std::wstring>& arguments, CommandLineSwitches& switches) {
  for (const std::wstring& argument : arguments) {
    CommandLineSwitches one;
    SwitchState state{one, {}, {}};
    keyvalue_grammar keyvalue(state, true);
    if (!sp::parse(argument.begin(), argument.end(), keyvalue >> sp::end_p, sp::space_p).full)
      return;
    for (auto& [key, value] : one) switches.emplace(key, value);
  }
}

bool IsServerRegistrationSwitch(const std::wstring& argument) {
  if (argument.empty() || (argument[0] != L'-' && argument[0] != L'/')) return false;
  std::wstring name = argument.substr(1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name == L"regserver" || name == L"unregserver";
}

}  // namespace CommandLine
