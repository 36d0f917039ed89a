#!/usr/bin/env python3
"""Writes the seeds of fuzz_store_file (fuzz/corpus/store_file/): settings
store files of each layout and migration path, holding real trees (servers
with values of every kind), with names folded as the registry folds them
(upper case), in 512-byte pages and kept without a log, as a store is after
the program folded its log into it.

    fuzz/make-store-seeds.py [FOLDER]

The schema below is the registry's (platform/src/RegConnection.cpp); the
coded texts are those of services/src/CodedString.cpp and the first layout's
scrambling the inverse of RegUpdaterTool::DecodeVer1To2String. The same
input writes the same bytes.

(Python's own SQLite module; run it again after a change of the store's
schema, its folding or the coded texts, which it copies from
platform/src/RegConnection.cpp, RegNames.cpp and
services/src/CodedString.cpp; the same script writes the same bytes). Each
is a store in 512-byte pages kept without a log, with names folded as the
registry folds them (upper case), holding real trees: servers with plain and
coded texts, numbers, binary data, join parameters, buddies, a plug-in key
and a mailbox key, the "Email", "SoftwareUpdate", "CodingPairs" and
"Plugins" keys. layout1 is the first settings layout (texts without type
letter, passwords scrambled per byte) under the built-in coding pairs,
layout1_own_pairs under pairs stored in the settings (at the bounds),
layout1_older_schema in the store's older schema (user_version 0, no order
index); layout2 is the current layout, layout2_wal the same kept with the
log (the header says WAL, no log beside it), layout2_own_pairs with stored
pairs, newer written by a newer program; empty and empty_older_schema hold
only the root. cut_short, damaged_without_log (a page's type byte broken)
and index_entry_changed (an order index entry pointing at another row) are
layout2 damaged. Seeds of the other verdicts: writes_refused (the ids'
counter's table declared with one column), writes_fail_otherwise (a trigger
of the file fails every new key, kept with the log: Other) and
writes_fail_without_log (the same without one: refused on the copy),
column_renamed (datx for data: every page sound, no value reads),
header_write_version and header_schema_format (a header SQLite refuses),
read_only (layout2 followed by the read-only marker) and layout2_with_log
(layout2 kept with its log, a server renamed and a key added still in the
log, after the log marker; the log's salts are random, so this one seed
differs at each run of the script) and layout2_with_journal (layout2 kept
without a log, halfway through a writer's renaming of every server, its
rollback journal after the journal marker: the check plays it back in
memory; its journal's nonce is random, so it differs at each run of the
script too), damaged_with_journal (the same with the order index of keys
broken, a page the journal does not hold: damaged once played back, and a
reader opening meanwhile must not play the journal into the file);
log_unreadable is layout2_with_log on a read-only disk, where no -shm can be
made beside the log (LogUnreadable); log_beside_an_empty_file is its log
beside an empty file (the file moved aside without it: the log is kept
aside).
"""
import os
import sqlite3
import struct
import sys
import tempfile

SCHEMA = """
CREATE TABLE IF NOT EXISTS reg_key(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES reg_key(id),
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  UNIQUE(parent, fold));
INSERT OR IGNORE INTO reg_key(id, parent, name, fold) VALUES(0, NULL, '', '');
CREATE TABLE IF NOT EXISTS reg_value(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES reg_key(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
"""
INDEX = "CREATE INDEX IF NOT EXISTS reg_value_order ON reg_value(key, id);"

REG_SZ, REG_BINARY, REG_DWORD = 1, 3, 4
ROOT = ["SOFTWARE", "Quillfeather", "Ravensight", "3.4"]
MAILBOX_GUID = "B32E02E1-2F94-11d5-9614-0040333C2E7E"
SERVER_A = "6b1f0d55-0000-4000-8000-5eed00000001"
SERVER_B = "6b1f0d55-0000-4000-8000-5eed00000002"
SERVER_C = "6b1f0d55-0000-4000-8000-5eed00000003"
PLUGIN_Q3 = "8c1f0d55-0000-4000-8000-91a900000001"
PLUGIN_GS = "8c1f0d55-0000-4000-8000-91a900000002"

# CodingPairs' built-in pairs.
PAIRS = {"EmailAuth": (1733, 37), "JoinPassword": (9421, 113), "WebUpload": (20117, 71),
         "PluginPassword": (4099, 197), "MailboxUsername": (15361, 29)}
KEY_LIMIT, STEP_LIMIT = 30011, 251


def fold(name):
    """The registry's fold: upper case (ASCII here)."""
    return name.upper()


def next_key(key, step):
    nxt = key + step
    return KEY_LIMIT - 2 * key + step if nxt > KEY_LIMIT else nxt


def scramble(text, start, step):
    """CodedString::Scramble over UTF-16 units."""
    step = min(max(step, 0), STEP_LIMIT)
    key = min(max(start, 0), KEY_LIMIT)
    out = []
    for unit in struct.unpack("<%dH" % (len(text.encode("utf-16-le")) // 2), text.encode("utf-16-le")):
        k0 = key
        key = next_key(key, step)
        k1 = key
        key = next_key(key, step)
        lo, hi = ((unit & 0xFF) + k0) & 0xFF, ((unit >> 8) + k1) & 0xFF
        if lo == 0 and hi == 0:
            lo, hi = k0 & 0xFF, k1 & 0xFF
        out.append(lo | hi << 8)
    return struct.pack("<%dH" % len(out), *out)


def ansi_char(byte):
    """The platform's Windows-1252 byte to character (undefined bytes map to themselves)."""
    if 0x80 <= byte <= 0x9F:
        try:
            return bytes([byte]).decode("cp1252")
        except UnicodeDecodeError:
            return chr(byte)
    return chr(byte)


def scramble_layout1(text, start, step):
    """The first layout's per-byte scrambling, undone by DecodeVer1To2String."""
    step = min(max(step, 0), STEP_LIMIT)
    key = min(max(start, 0), KEY_LIMIT)
    out = ""
    for byte in text.encode("cp1252"):
        out += ansi_char((byte + key) & 0xFF)
        key = next_key(key, step)
    return out


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


# Values: (name, kind, data). Kinds of the current layout: "R" a plain text,
# "E" a coded text (data: text and use), "D" a number, "B" binary data; of
# the first: "T" a text without its type letter, "S" a scrambled text.
def value_row(kind, data):
    if kind == "R":
        return REG_SZ, utf16z("R" + data)
    if kind == "E":
        text, use = data
        return REG_SZ, "E".encode("utf-16-le") + scramble(text, *PAIRS_IN_USE[use]) + b"\0\0"
    if kind == "D":
        return REG_DWORD, struct.pack("<I", data & 0xFFFFFFFF)
    if kind == "B":
        return REG_BINARY, data
    if kind == "T":
        return REG_SZ, utf16z(data)
    if kind == "S":
        text, use = data
        return REG_SZ, utf16z(scramble_layout1(text, *PAIRS_IN_USE[use]))
    raise ValueError(kind)


# The pairs that the store being written codes with: the built-in ones unless
# it keeps its own (below "CodingPairs").
PAIRS_IN_USE = dict(PAIRS)


class Store:
    def __init__(self, path, user_version=1, index=True):
        for suffix in ("", "-journal", "-wal"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)
        self.path = path
        self.db = sqlite3.connect(path, isolation_level=None)
        self.db.execute("PRAGMA page_size = 512")
        self.db.executescript(SCHEMA + (INDEX if index else ""))
        self.db.execute("PRAGMA user_version = %d" % user_version)
        self.keys = {(): 0}

    def key(self, path):
        path = tuple(path)
        if path not in self.keys:
            parent = self.key(path[:-1])
            cur = self.db.execute("INSERT INTO reg_key(parent, name, fold) VALUES(?, ?, ?)",
                                  (parent, path[-1], fold(path[-1])))
            self.keys[path] = cur.lastrowid
        return self.keys[path]

    def values(self, path, values):
        key = self.key(ROOT + path)
        for name, kind, data in values:
            vtype, blob = value_row(kind, data)
            self.db.execute("INSERT INTO reg_value(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)",
                            (key, name, fold(name), vtype, blob))

    def close(self, wal=False):
        self.db.execute("VACUUM")
        if wal:
            self.db.execute("PRAGMA journal_mode = WAL")
            self.db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        self.db.close()
        # A file kept with the log, the log folded into it.
        for suffix in ("-wal", "-shm"):
            if os.path.exists(self.path + suffix):
                os.remove(self.path + suffix)


def layout2_server(store, server, address, plugin, name, extra=()):
    base = ["Servers", server]
    store.values(base, [
        ("SettingsVersion", "D", 2), ("Monitoring", "D", 1), ("ServerPort", "D", 27960),
        ("ServerAddress", "R", address), ("UserSetServerName", "R", name), ("PluginHandle", "R", plugin),
        ("Timeout", "D", 5), ("RefreshRate", "D", 60), ("WebTemplateLoc", "R", "/srv/templates/status.html"),
        ("WebFinalLoc", "R", "/var/www/status.html"), ("WebEnable", "D", 1), ("WebFTPEnable", "D", 1),
        ("WebFTPLogin", "R", "upload"), ("WebFTPPassword", "E", ("s3cret ftp", "WebUpload")),
        ("WebFTPAddress", "R", "ftp.example.net"), ("WebFTPPort", "D", 21),
        ("EmailAuthPass", "E", ("mail pass", "EmailAuth")), ("EmailPort", "D", 0xFFFF6987),
        ("IconPlugin", "R", ""), ("SoundUse", "D", 0), ("BuddiesSearchMethod", "D", 1),
    ] + list(extra))
    store.values(base + ["JoinParams", plugin], [
        ("1", "R", "/usr/games/quake3"), ("2", "R", "+set fs_game baseq3"),
        ("3", "E", ("join pass", "JoinPassword")), ("501", "D", 1)])
    store.values(base + ["Buddies"], [("Count", "D", 2)])
    store.values(base + ["Buddies", "0"], [("Name", "R", "Ranger"), ("Use", "D", 1)])
    store.values(base + ["Buddies", "1"], [("Name", "R", "Doom\u00e9 \"quoted\""), ("Use", "D", 0)])
    store.values(base + [plugin], [("Password", "E", ("rcon pass", "PluginPassword")), ("Remember", "D", 1),
                                   ("BufferLength", "R", "45"), ("UserName", "R", "Admin"), ("Port", "R", "8080")])


def layout2(path, wal=False, user_version=1, pairs=False):
    store = Store(path, user_version)
    if pairs:
        PAIRS_IN_USE.update({"PluginPassword": (12, 250), "WebUpload": (30000, 3)})
        store.values(["CodingPairs"], [("PluginPasswordStart", "D", 12), ("PluginPasswordStep", "D", 250),
                                        ("WebUploadStart", "D", 30000), ("WebUploadStep", "D", 3),
                                        ("EmailAuthStart", "R", "not a number")])
    store.values([], [("RegistryVersion", "D", 2),
                      ("ServerOrder", "R", "R%s,R%s,R%s" % (SERVER_A, SERVER_B, SERVER_C))])
    layout2_server(store, SERVER_A, "10.0.0.5", PLUGIN_Q3, "Quake \u00e9t\u00e9")
    layout2_server(store, SERVER_B, "play.example.org", PLUGIN_GS, "Web admin",
                   [("ServerType", "D", 3), ("StartStopEnable", "D", 1), ("StartHour", "D", 99)])
    store.values(["Servers", SERVER_B, MAILBOX_GUID], [("Username", "E", ("box user", "MailboxUsername")),
                                                       ("Password", "E", ("box pass", "PluginPassword")),
                                                       ("Remember", "D", 1), ("CAFile", "R", "/etc/ssl/extra.pem")])
    # A server key the settings cannot load (no address), kept as it is.
    store.values(["Servers", SERVER_C], [("SettingsVersion", "D", 2), ("ServerPort", "D", 7777),
                                         ("Raw", "B", b"\x00\x01\xfe\xff")])
    store.values(["Email"], [("SendFrom", "R", "monitor@example.net"), ("SendTo", "R", "admin@example.net"),
                             ("Address", "R", "smtp.example.net"), ("Port", "D", 587), ("UseAuth", "D", 1),
                             ("AuthUser", "R", "monitor"), ("AuthPass", "E", ("smtp pass", "EmailAuth"))])
    store.values(["SoftwareUpdate"], [("Enabled", "D", 0), ("Interval", "D", 3)])
    store.values(["Plugins", PLUGIN_GS], [("DefaultWebAdminPassword", "R", "changeme")])
    store.close(wal)
    PAIRS_IN_USE.clear()
    PAIRS_IN_USE.update(PAIRS)


def layout1_server(store, server, address, plugin, name):
    base = ["Servers", server]
    store.values(base, [
        ("ServerPort", "D", 27015), ("ServerAddress", "T", address), ("UserSetServerName", "T", name),
        ("PluginHandle", "T", plugin), ("WebFinalLoc", "T", "/var/www/old.html"),
        ("JoinApp", "T", "/games/hl"), ("JoinParams", "T", "+connect"),
        ("WebFTPLogin", "T", "upload"), ("WebFTPPassword", "S", ("ftp \u00e9l\u00e8ve", "WebUpload")),
        ("RefreshRate", "D", 30), ("Empty", "T", ""), ("Bytes", "B", b"\x10\x20"),
    ])
    store.values(base + [plugin], [("Password", "S", ("rcon pass", "PluginPassword")), ("Remember", "D", 1),
                                   ("Username", "T", "not coded here")])
    store.values(base + [MAILBOX_GUID], [("Username", "S", ("box user", "MailboxUsername")),
                                         ("Password", "S", ("box \u00fc", "PluginPassword"))])
    # Deeper below the mailbox key, "Username" is still coded.
    store.values(base + [MAILBOX_GUID, "Nested"], [("USERNAME", "S", ("deep", "MailboxUsername"))])


def layout1(path, user_version=1, index=True, pairs=False):
    store = Store(path, user_version, index)
    if pairs:
        PAIRS_IN_USE.update({"PluginPassword": (30011, 251), "MailboxUsername": (0, 0), "WebUpload": (77, 1)})
        store.values(["CodingPairs"], [("PluginPasswordStart", "D", 30011), ("PluginPasswordStep", "D", 251),
                                        ("MailboxUsernameStart", "D", 0), ("MailboxUsernameStep", "D", 0),
                                        ("WebUploadStart", "D", 77), ("WebUploadStep", "D", 1)])
    store.values([], [("ServerOrder", "T", "%s,%s" % (SERVER_A, SERVER_B))])
    layout1_server(store, SERVER_A, "old.example", PLUGIN_Q3, "Old one")
    layout1_server(store, SERVER_B, "10.0.0.9", PLUGIN_GS, "Old two")
    store.values(["Email"], [("SendFrom", "T", "old@example.net"), ("Port", "D", 25)])
    store.close()
    PAIRS_IN_USE.clear()
    PAIRS_IN_USE.update(PAIRS)


def empty(path, user_version=1):
    store = Store(path, user_version)
    store.key(ROOT)
    store.close()


def damage(source, path, edit):
    data = bytearray(open(source, "rb").read())
    edit(data)
    open(path, "wb").write(bytes(data))


def change_index_entry(source, path):
    """An entry of reg_value_order changed (its row id), the table left as it was."""
    db = sqlite3.connect(source)
    page = db.execute("SELECT rootpage FROM sqlite_master WHERE name = 'reg_value_order'").fetchone()[0]
    db.close()
    data = bytearray(open(source, "rb").read())
    # Down the right-most children to a leaf page of the index.
    while data[(page - 1) * 512] == 0x02:
        page = struct.unpack(">I", data[(page - 1) * 512 + 8: (page - 1) * 512 + 12])[0]
    base = (page - 1) * 512
    assert data[base] == 0x0A, "no leaf page of the index"
    first = struct.unpack(">H", data[base + 8: base + 10])[0]
    # The cell: its payload's size (one byte: small), then the record, whose
    # last byte is the row id's.
    size = data[base + first]
    assert size < 0x80
    data[base + first + size] ^= 0x01
    open(path, "wb").write(bytes(data))


# The target's input: the store, then optionally its log and the read-only
# disk (fuzz/store_file.cpp).
LOG_MARKER = b"\n--ravensight-store-wal--\n"
READ_ONLY_MARKER = b"\n--ravensight-store-read-only--\n"
JOURNAL_MARKER = b"\n--ravensight-store-journal--\n"


def with_journal(source, path):
    """source kept without a log, with the rollback journal of a writer that
    stopped halfway through renaming every server (its pages spilled into
    the file), as one input."""
    scratch = os.path.dirname(source)
    writer = os.path.join(scratch, "writer")
    open(writer, "wb").write(open(source, "rb").read())
    db = sqlite3.connect(writer, isolation_level=None)
    db.execute("PRAGMA cache_size = 1")
    db.execute("BEGIN IMMEDIATE")
    db.execute("UPDATE reg_value SET data = ? WHERE fold = 'USERSETSERVERNAME'", (utf16z("RHalfway"),))
    db.execute("UPDATE reg_value SET data = zeroblob(length(data)) WHERE type = 3")
    halfway = open(writer, "rb").read()
    journal = open(writer + "-journal", "rb").read()
    db.close()  # rolled back
    open(path, "wb").write(halfway + JOURNAL_MARKER + journal)


def damaged_with_journal(source, path):
    """with_journal, and a page the journal does not hold broken (the
    order index of keys): the check finds it damaged after playing the
    journal back in memory, and no reader may play it into the file."""
    scratch = os.path.dirname(source)
    both = os.path.join(scratch, "both")
    with_journal(source, both)
    halfway, journal = open(both, "rb").read().split(JOURNAL_MARKER, 1)
    db = sqlite3.connect(source)
    page = db.execute("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_reg_key_1'").fetchone()[0]
    db.close()
    data = bytearray(halfway)
    data[(page - 1) * 512] = 0x00
    open(path, "wb").write(bytes(data) + JOURNAL_MARKER + journal)


def with_log(scratch, path):
    """layout2 kept with the log, with a server's changes still in the log
    (the program ended without folding it), as one input."""
    store = os.path.join(scratch, "logged")
    layout2(store, wal=True)
    db = sqlite3.connect(store, isolation_level=None)
    db.execute("PRAGMA wal_autocheckpoint = 0")
    db.execute("UPDATE reg_value SET data = ? WHERE fold = 'USERSETSERVERNAME'", (utf16z("RRenamed in the log"),))
    db.execute("INSERT INTO reg_key(parent, name, fold) VALUES(0, 'Added', 'ADDED')")
    main_bytes = open(store, "rb").read()
    log = open(store + "-wal", "rb").read()
    open(path, "wb").write(main_bytes + LOG_MARKER + log)
    # Closing would fold the log into the file; the copy is taken already.
    db.close()


def with_sql(source, path, sql):
    """A copy of source changed by SQL (the schema's text as another program
    or a person may have left it)."""
    data = open(source, "rb").read()
    open(path, "wb").write(data)
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA writable_schema = ON")
    db.executescript(sql)
    db.close()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "corpus", "store_file")
    os.makedirs(folder, exist_ok=True)
    out = lambda name: os.path.join(folder, name)
    layout2(out("layout2"))
    layout2(out("layout2_wal"), wal=True)
    layout2(out("layout2_own_pairs"), pairs=True)
    layout2(out("newer"), user_version=2)
    layout1(out("layout1"))
    layout1(out("layout1_own_pairs"), pairs=True)
    layout1(out("layout1_older_schema"), user_version=0, index=False)
    empty(out("empty"))
    empty(out("empty_older_schema"), user_version=0)
    with tempfile.TemporaryDirectory() as scratch:
        layout2(os.path.join(scratch, "whole"))
        whole = os.path.join(scratch, "whole")
        size = os.path.getsize(whole)
        # Cut short in the middle of the tree.
        damage(whole, out("cut_short"), lambda d: d.__delitem__(slice(size // 2, None)))
        # A page of the tree broken (its type byte), in a file kept without a log.
        damage(whole, out("damaged_without_log"), lambda d: d.__setitem__(3 * 512, 0x00))
        change_index_entry(whole, out("index_entry_changed"))
        # WritesRefused: the counter's table declared with one column (its
        # text's comma became another byte), every new key refused.
        def refuse_writes(d):
            at = d.find(b"sqlite_sequence(name,seq)")
            d[at + 20] = 0xCA
        damage(whole, out("writes_refused"), refuse_writes)
        # Other: every new key fails for a reason of its own (a trigger whose
        # blob is too big), kept with the log (tried in place); kept without
        # one it is tried on a copy, and refuses the writes.
        too_big = "CREATE TRIGGER too_big AFTER INSERT ON reg_key BEGIN SELECT zeroblob(2000000000); END;"
        with_sql(whole, out("writes_fail_otherwise"), too_big)
        damage(out("writes_fail_otherwise"), out("writes_fail_otherwise"), lambda d: d.__setitem__(slice(18, 20), b"\2\2"))
        with_sql(whole, out("writes_fail_without_log"), too_big)
        # Reads fail though every page is sound: a column the reads take renamed.
        damage(whole, out("column_renamed"),
               lambda d: d.__setitem__(slice(d.find(b"data BLOB"), d.find(b"data BLOB") + 4), b"datx"))
        # Headers SQLite refuses: the write version, the schema format.
        damage(whole, out("header_write_version"), lambda d: d.__setitem__(18, 3))
        damage(whole, out("header_schema_format"), lambda d: d.__setitem__(47, 5))
        # ReadOnly: the store on a read-only disk.
        open(out("read_only"), "wb").write(open(whole, "rb").read() + READ_ONLY_MARKER)
        with_log(scratch, out("layout2_with_log"))
        # That log beside an empty file (the file moved aside without it):
        # kept aside before a new file is made.
        logged = open(out("layout2_with_log"), "rb").read()
        open(out("log_beside_an_empty_file"), "wb").write(logged[logged.index(LOG_MARKER):])
        # LogUnreadable: that log on a read-only disk, where no "-shm" can be
        # made beside it to read it.
        open(out("log_unreadable"), "wb").write(open(out("layout2_with_log"), "rb").read() + READ_ONLY_MARKER)
        with_journal(whole, out("layout2_with_journal"))
        damaged_with_journal(whole, out("damaged_with_journal"))


if __name__ == "__main__":
    main()
