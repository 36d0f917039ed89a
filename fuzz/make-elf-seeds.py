#!/usr/bin/env python3
"""Refused plug-in files among the seeds of fuzz_elf_image.

usage: make-elf-seeds.py BUILD [SEEDS]  (SEEDS: fuzz/corpus/elf_image)

A plug-in the trial refuses, stripped (refused_exits_at_load: its headers
are sound, and a refused file is read for its name; the other refused test
plug-ins share its code and differ only in their strings). And the test
module with one header the check refuses (damaged_*), as the module damage
tests edit it. The same build gives the same bytes.

The seeds of fuzz_elf_image are valid libraries of every layout the check
must accept, so that a short run starts from what long runs reached: besides
library, the test modules (test_module, test_plain) and the layouts of
build/tests/fixtures/linked/ (GNU ld: packed relative relocations,
thread-local data aligned 8192, code and data without separate pages; gold:
its default and zero-filled thread-local data aligned 8192; lld: its
default, the older hash table, thread-local data aligned 8192 with and
without initial bytes, separate segments, 2 MB pages). Each is the built
file stripped, e.g. strip -o fuzz/corpus/elf_image/lld_tls_8192
build/tests/fixtures/linked/RVLinked-lld-tls-8192.rvplugin (6 to 23 KB; GNU
ld's page-aligned segments make its files the larger). Beside them, refused
plug-in files, which the program reads for their names without loading them,
made by fuzz/make-elf-seeds.py build from the test fixtures:
refused_exits_at_load, a plug-in the trial refuses (stripped; 103 KB, the
largest seed, so the target's inputs may grow to that), and the test module
with one header the check refuses, as the module damage tests edit it
(damaged_65535_program_headers, damaged_segment_past_the_end,
damaged_string_table_far, damaged_init_array_far).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

FAR = 0x7FFF00000000
PT_LOAD, PT_DYNAMIC = 1, 2
DT_STRTAB, DT_INIT, DT_INIT_ARRAY = 5, 12, 25


def program_headers(data):
    phoff, = struct.unpack_from('<Q', data, 32)
    phentsize, phnum = struct.unpack_from('<HH', data, 54)
    return [phoff + i * phentsize for i in range(phnum)]


def dynamic_entry(data, tag):
    for at in program_headers(data):
        if struct.unpack_from('<I', data, at)[0] != PT_DYNAMIC:
            continue
        offset, = struct.unpack_from('<Q', data, at + 8)
        size, = struct.unpack_from('<Q', data, at + 32)
        for entry in range(offset, offset + size, 16):
            if struct.unpack_from('<q', data, entry)[0] == tag:
                return entry
    raise SystemExit('the module lacks dynamic entry %d' % tag)


def first_load(data):
    return next(at for at in program_headers(data) if struct.unpack_from('<I', data, at)[0] == PT_LOAD)


def damaged(data):
    def edit(change):
        copy = bytearray(data)
        change(copy)
        return bytes(copy)

    return {
        'damaged_65535_program_headers': edit(lambda d: struct.pack_into('<H', d, 56, 0xFFFF)),
        'damaged_segment_past_the_end': edit(lambda d: struct.pack_into('<Q', d, first_load(d) + 32, len(d) * 4)),
        'damaged_string_table_far': edit(lambda d: struct.pack_into('<Q', d, dynamic_entry(d, DT_STRTAB) + 8, FAR)),
        'damaged_init_array_far': edit(lambda d: struct.pack_into('<Q', d, dynamic_entry(d, DT_INIT_ARRAY) + 8, FAR)),
    }


def stripped(path, work):
    out = os.path.join(work, os.path.basename(path))
    subprocess.run(['strip', '-o', out, path], check=True)
    with open(out, 'rb') as f:
        return f.read()


def main():
    build = sys.argv[1]
    seeds = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), 'corpus', 'elf_image')
    fixtures = os.path.join(build, 'tests', 'fixtures')
    work = tempfile.mkdtemp()
    try:
        files = {}
        files['refused_exits_at_load'] = stripped(
            os.path.join(fixtures, 'plugins', 'crashing', 'RVTestExitsAtLoad.rvplugin'), work)
        files.update(damaged(stripped(os.path.join(fixtures, 'RVTestModule.rvplugin'), work)))
        for name, data in files.items():
            with open(os.path.join(seeds, name), 'wb') as f:
                f.write(data)
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
