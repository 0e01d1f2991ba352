#!/usr/bin/python3
"""Moves files into the rooms of the layout (docs/architecture.md) and
rewrites what names them: #include lines everywhere, the CMake source lists,
the list of source tops, compile options and libraries that follow a file,
and path mentions in docs and comments.

Run from a clean checkout:   /usr/bin/python3 scripts/relayout.py
then review `git status` and commit. A second run finds nothing to do.
--dry-run prints the moves without changing anything.

Entries whose old path is gone are skipped with a note (already moved, or
removed upstream); test programs are moved by name from the CMakeLists.txt
that defines them, so new or changed test programs elsewhere are left as
they are.
"""
import argparse
import os
import re
import subprocess
import sys

# Source tops added to TESSARK_SOURCE_TOPS, each after the top named beside it.
NEW_TOPS = [('base', 'platform'), ('drawing', 'base'), ('presets', 'engine'), ('package', 'presets'),
            ('plugin', 'editor')]


def pairs(old_folder, new_folder, stems, extensions=('.h', '.cpp')):
    moves = []
    for stem in stems.split():
        for extension in extensions:
            moves.append((f'{old_folder}/{stem}{extension}', f'{new_folder}/{stem}{extension}'))
    return moves


# Old path -> new path, every production file that moves. A pair whose file
# does not exist (a header-only unit) is dropped when the table is read.
FILE_MOVES = (
    pairs('engine', 'base', 'ApplicationQuit ChildProcessRunner FileUtilities Folders ForbiddenLocks LockOrder '
          'MessageBoxes ParsePath Preferences RegistryKey RunMode StreamLock StringHelpers') +
    pairs('editor', 'base', 'ColourRange') + pairs('stream', 'base', 'StreamMessages') +
    pairs('engine', 'drawing', 'BitmapResources DrawingHelpers FontStyles ImageListReading LabelBox OffscreenCache '
          'SchematicImageList') +
    pairs('engine', 'presets', 'InstPresetBase InstPresetManager InstPresetStorage PresetChunk PresetCreators') +
    pairs('engine', 'package', 'AppendedArchive ApplicationHeader PluginHeader') +
    pairs('engine', 'plugin', 'PluginEntry VstEditor VstMidiQueue VstSynth') +
    pairs('engine', 'core', 'GoalData ZipStream') + pairs('editor', 'core', 'IndexPath') +
    pairs('editor/export', 'core', 'ProgressCounter') + [('asm/image/VarConnectorAccess.cpp', 'core/VarConnectorAccess.cpp')] +
    [('stream/StreamCodeWriter.h', 'asm/templates/StreamCodeWriter.h')] +
    pairs('engine', 'components/values', 'Fft') + pairs('engine', 'components/generic', 'MathEvaluator') +
    pairs('engine', 'components/system', 'SocketComm SyncInstSocket') + pairs('engine', 'stream/devices', 'Guid') +
    pairs('engine', 'editor/export', 'IconFile') +
    pairs('engine', 'platform/dynlib', 'MemoryDllLoader') +
    [('engine/MemoryDllLoaderWindows.cpp', 'platform/dynlib/MemoryDllLoaderWindows.cpp')])

# Libraries that a moved unit needs; the room it leaves drops them when no
# unit there is left that needs them (LIBRARY_USERS).
LIBRARIES_FOLLOW = {'engine/ZipStream.cpp': ['minizip', 'z']}
LIBRARY_USERS = {'minizip': re.compile(r'#\s*include\s*<(minizip/|unzip\.h|zip\.h)'),
                 'z': re.compile(r'#\s*include\s*<(zlib\.h|minizip/)')}

# Test programs that move with what they test: (CMakeLists folder, program, new folder).
# Their sources move with them; their names stay.
TEST_PROGRAM_MOVES = [
    ('tests/engine', 'test_engine_string_helpers', 'tests/base'),
    ('tests/engine', 'test_stream_lock', 'tests/base'),
    ('tests/engine', 'test_engine_registry_key', 'tests/base'),
    ('tests/engine', 'test_engine_preferences', 'tests/base'),
    ('tests/engine', 'test_engine_preference_ranges', 'tests/base'),
    ('tests/engine', 'test_engine_child_process', 'tests/base'),
    ('tests/engine', 'test_engine_folders', 'tests/base'),
    ('tests/engine', 'test_parse_path', 'tests/base'),
    ('tests/engine', 'test_drawing_helpers', 'tests/drawing'),
    ('tests/engine', 'test_engine_schematic_image_list', 'tests/drawing'),
    ('tests/engine', 'test_preset_text', 'tests/presets'),
    ('tests/engine', 'test_preset_manager', 'tests/presets'),
    ('tests/engine', 'test_preset_chunk', 'tests/presets'),
    ('tests/engine', 'test_preset_table', 'tests/presets'),
    ('tests/engine', 'test_preset_oracle', 'tests/presets'),
    ('tests/engine', 'test_engine_appended_archive', 'tests/package'),
    ('tests/engine', 'test_engine_plugin_header', 'tests/package'),
    ('tests/engine', 'test_engine_zip_stream', 'tests/core'),
    ('tests/engine', 'test_socket_comm', 'tests/components/system'),
    ('tests/engine', 'test_engine_icon_file', 'tests/editor/export'),
    ('tests/engine', 'test_engine_memory_dll_loader', 'tests/platform/dynlib'),
    ('tests/editor', 'test_editor_index_paths', 'tests/core'),
    ('tests/editor/export', 'test_export_progress', 'tests/core'),
]

# Test files that move alone (helpers, or sources listed by full path elsewhere).
TEST_FILE_MOVES = [
    ('tests/engine/PresetGraph.h', 'tests/presets/PresetGraph.h'),
    ('tests/engine/PresetKindDoubles.h', 'tests/presets/PresetKindDoubles.h'),
    ('tests/engine/FftTest.cpp', 'tests/components/values/FftTest.cpp'),
]

SOURCE_EXTENSIONS = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inl', '.S', '.mm')
TEXT_EXTENSIONS = SOURCE_EXTENSIONS + ('.md', '.txt', '.cmake', '.py', '.sh', '.json', '.yml', '.yaml', '.in')
COMPILED_EXTENSIONS = ('.cpp', '.cc', '.c', '.S')
INCLUDE = re.compile(r'^(\s*#\s*include\s*")([^"]+)(".*)$')
THIS_SCRIPT = 'scripts/relayout.py'


PROJECT_INCLUDE = re.compile(r'^#include "([^"]+/[^"]+)"')


def include_runs(lines):
    """(start, end) of each run of two or more consecutive project includes."""
    start = 0
    while start < len(lines):
        if PROJECT_INCLUDE.match(lines[start]):
            end = start
            while end < len(lines) and PROJECT_INCLUDE.match(lines[end]):
                end += 1
            if end - start >= 2:
                yield start, end
            start = end
        else:
            start += 1


def include_key(line):
    return PROJECT_INCLUDE.match(line).group(1)


def has_unsorted_include_run(lines):
    return any(lines[start:end] != sorted(lines[start:end], key=include_key)
               for start, end in include_runs(lines))


def sort_include_runs(lines):
    """A file whose includes were in name order keeps them so after renames;
    one that had an order of its own is left as it was."""
    lines = list(lines)
    for start, end in include_runs(lines):
        lines[start:end] = sorted(lines[start:end], key=include_key)
    return lines


def git(root, *args, capture=True):
    result = subprocess.run(['git', *args], cwd=root, capture_output=capture, text=True)
    if result.returncode != 0:
        sys.exit(f'git {" ".join(args)} failed:\n{result.stderr}')
    return result.stdout


def read(root, path):
    with open(os.path.join(root, path), encoding='latin-1') as handle:
        return handle.read()


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', encoding='latin-1', newline='') as handle:
        handle.write(text)


# ---------------------------------------------------------------- CMake text


def statements(text):
    """(start, end, command, argument text) of each top-level command call."""
    found = []
    for match in re.finditer(r'(?m)^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*\(', text):
        depth = 0
        position = match.end() - 1
        while position < len(text):
            char = text[position]
            if char == '#':
                position = text.find('\n', position)
                if position < 0:
                    position = len(text)
                continue
            if char == '"':
                position = text.index('"', position + 1)
            elif char == '(':
                depth += 1
            elif char == ')':
                depth -= 1
                if depth == 0:
                    break
            position += 1
        end = position + 1
        if end < len(text) and text[end] == '\n':
            end += 1
        found.append((match.start(), end, match.group(1), text[match.end():position]))
    return found


def comment_block_start(text, start):
    """Start of the comment lines directly above the statement at start."""
    lines_before = text[:start].split('\n')[:-1]
    position = start
    while lines_before and lines_before[-1].lstrip().startswith('#'):
        position -= len(lines_before[-1]) + 1
        lines_before.pop()
    return position


def token_pattern(token):
    return re.compile(r'(?<![\w./${}-])' + re.escape(token) + r'(?![\w./-])')


def remove_token(text, token):
    """Removes a source token from every list in text; drops emptied lines."""
    pattern = token_pattern(token)
    lines = text.split('\n')
    out = []
    for line in lines:
        if pattern.search(line):
            stripped = pattern.sub('', line)
            stripped = re.sub(r'(?<=\S)[ \t]{2,}', ' ', stripped)
            stripped = re.sub(r'(?<=\S)[ \t]+\)', ')', stripped).rstrip()
            if not stripped.strip():
                continue
            out.append(stripped)
        else:
            out.append(line)
    text = '\n'.join(out)
    # An emptied target_sources(tk_x PRIVATE) goes, with its comment.
    for start, end, command, arguments in reversed(statements(text)):
        if command == 'target_sources' and len(arguments.split()) <= 2:
            text = text[:comment_block_start(text, start)] + text[end:]
    return text


def library_name(text):
    match = re.search(r'tessark_add_library\(\s*([A-Za-z0-9_]+)', text)
    return match.group(1) if match else None


def add_source(text, token):
    """Adds a source token to the folder library's SOURCES list, in name order
    where the list is in order around it."""
    if token_pattern(token).search(text):
        return text
    for start, end, command, arguments in statements(text):
        if command != 'tessark_add_library':
            continue
        call = text[start:end]
        match = re.search(r'SOURCES[ \t]*(\n?)', call)
        listed = re.match(r'([^)]*?)(?=\bLIBRARIES\b|\bINCLUDES\b|\))', call[match.end():], re.S).group(1)
        tokens = list(re.finditer(r'\S+', listed))
        same_folder = [m for m in tokens if os.path.dirname(m.group(0)) == os.path.dirname(token)]
        after = [m for m in same_folder or tokens if m.group(0).lower() > token.lower()]
        if same_folder and not after:
            following = [m for m in tokens if m.start() > same_folder[-1].start()]
            after = following[:1]
        if match.group(1):
            indent = re.match(r'[ \t]*', call[match.end():]).group(0) or '  '
            if after:
                line_start = call.rfind('\n', 0, match.end() + after[0].start()) + 1
                call = call[:line_start] + f'{indent}{token}\n' + call[line_start:]
            else:
                tail = match.end() + len(listed.rstrip())
                call = call[:tail] + f'\n{indent}{token}' + call[tail:]
        else:
            position = match.end() + (after[0].start() if after else len(listed.rstrip()))
            call = call[:position] + (f'{token} ' if after else f' {token}') + call[position:]
        return text[:start] + call + text[end:]
    raise RuntimeError(f'no tessark_add_library to add {token} to')


def add_libraries(text, libraries):
    for start, end, command, arguments in statements(text):
        if command != 'tessark_add_library':
            continue
        call = text[start:end]
        match = re.search(r'LIBRARIES([^)]*)', call)
        if match:
            have = match.group(1).split()
            missing = [lib for lib in libraries if lib not in have]
            if missing:
                call = call[:match.end(1)].rstrip() + ' ' + ' '.join(missing) + call[match.end(1):]
        else:
            closing = call.rindex(')')
            body = call[:closing].rstrip()
            joiner = '\n  ' if '\n' in call[:closing] else ' '
            call = body + f'{joiner}LIBRARIES {" ".join(libraries)}' + ('\n' if joiner != ' ' else '') + call[closing:]
        return text[:start] + call + text[end:]
    return text


def drop_library(text, library):
    for start, end, command, arguments in statements(text):
        if command != 'tessark_add_library':
            continue
        call = text[start:end]
        match = re.search(r'LIBRARIES([^)]*)', call)
        if not match:
            return text
        kept = [lib for lib in match.group(1).split() if lib != library]
        if kept:
            replacement = 'LIBRARIES ' + ' '.join(kept) + ('\n' if '\n' in match.group(1) else '')
            call = call[:match.start()] + replacement + call[match.end():]
        else:
            call = re.sub(r'\n?[ \t]*LIBRARIES[^)]*', '\n' if '\n' in match.group(0) else '', call)
        return text[:start] + call + text[end:]
    return text


# ------------------------------------------------------------ the moves


class Relayout:
    def __init__(self, root, dry_run):
        self.root = root
        self.dry_run = dry_run
        self.tracked = set(git(root, 'ls-files', '-z').split('\0')) - {''}
        self.moves = {}
        self.cmake_edits = {}  # path -> new text (by the new layout's path)
        self.notes = []
        self.created = set()

    def exists(self, path):
        return path in self.tracked

    def text(self, path):
        if path in self.cmake_edits:
            return self.cmake_edits[path]
        return read(self.root, path) if os.path.exists(os.path.join(self.root, path)) else None

    def plan_file_moves(self):
        for old, new in FILE_MOVES + TEST_FILE_MOVES:
            if self.exists(old):
                if self.exists(new):
                    sys.exit(f'both {old} and {new} exist')
                self.moves[old] = new
        stems = {os.path.splitext(old)[0]: os.path.splitext(new)[0] for old, new in FILE_MOVES + TEST_FILE_MOVES}
        for old_stem, new_stem in sorted(stems.items()):
            if not any(os.path.splitext(p)[0] in (old_stem, new_stem) for p in self.tracked):
                self.notes.append(f'skipped {old_stem}: not in the tree')

    # -- test programs: statements of one program move to its new folder
    def plan_test_programs(self):
        for folder, program, new_folder in TEST_PROGRAM_MOVES:
            cmake = f'{folder}/CMakeLists.txt'
            text = self.text(cmake)
            if text is None:
                self.notes.append(f'skipped {program}: no {cmake}')
                continue
            owned = []
            for start, end, command, arguments in statements(text):
                words = arguments.split()
                if not words or words[0] != program:
                    continue
                if command not in ('tessark_add_test', 'tessark_label_suite',
                                   'add_dependencies', 'target_link_libraries', 'target_compile_definitions',
                                   'set_tests_properties', 'set_target_properties', 'target_include_directories'):
                    continue
                owned.append((comment_block_start(text, start), end, command, arguments))
            if not owned:
                where = self.text(f'{new_folder}/CMakeLists.txt') or ''
                if not re.search(r'tessark_add_test\(\s*' + program + r'\b', where):
                    self.notes.append(f'skipped {program}: not defined in {cmake}')
                continue
            moved_text = ''
            for start, end, command, arguments in reversed(owned):
                moved_text = text[start:end] + moved_text
                if command == 'tessark_add_test':
                    sources = re.search(r'SOURCES(.*?)(?:\b(?:LABELS|LIBRARIES|ENVIRONMENT|TIMEOUT|X86FULL)\b|$)',
                                        arguments, re.S).group(1).split()
                    for source in sources:
                        if '$' in source or '/' in source:
                            sys.exit(f'{program}: source {source} is not a plain name in {folder}')
                        self.moves[f'{folder}/{source}'] = f'{new_folder}/{source}'
                text = text[:start] + text[end:]
            text = re.sub(r'\n{3,}', '\n\n', text)
            self.cmake_edits[cmake] = text
            target = f'{new_folder}/CMakeLists.txt'
            existing = self.text(target)
            if existing is None:
                existing = ''
            elif not existing.endswith('\n'):
                existing += '\n'
            self.cmake_edits[target] = existing + moved_text

    # -- production sources in the CMake lists
    def owning_cmake(self, path):
        folder = os.path.dirname(path)
        while folder:
            cmake = f'{folder}/CMakeLists.txt'
            text = self.text(cmake)
            if text is not None:
                token = os.path.relpath(path, folder)
                if token_pattern(token).search(text):
                    return cmake, token
            folder = os.path.dirname(folder)
        return None, None

    def destination_cmake(self, path):
        folder = os.path.dirname(path)
        top = folder.split('/')[0]
        probe = folder
        while probe and probe.split('/')[0] == top:
            cmake = f'{probe}/CMakeLists.txt'
            text = self.text(cmake)
            if text is not None and 'tessark_add_library' in text:
                return cmake, os.path.relpath(path, probe)
            probe = os.path.dirname(probe)
        cmake = f'{folder}/CMakeLists.txt'
        name = folder.replace('/', '_')
        self.cmake_edits[cmake] = f'tessark_add_library({name} SOURCES\n)\n'
        self.created.add(cmake)
        return cmake, os.path.basename(path)

    def plan_cmake_sources(self):
        for old, new in sorted(self.moves.items()):
            if not old.endswith(COMPILED_EXTENSIONS) or old.startswith('tests/'):
                continue
            cmake, token = self.owning_cmake(old)
            if cmake is None:
                self.notes.append(f'{old}: no CMakeLists.txt lists it')
                continue
            text = self.text(cmake)
            properties = []
            for start, end, command, arguments in reversed(statements(text)):
                if command != 'set_source_files_properties' or not token_pattern(token).search(arguments.split('PROPERTIES')[0]):
                    continue
                block_start = comment_block_start(text, start)
                block = text[block_start:end]
                files = arguments.split('PROPERTIES')[0].split()
                if len(files) == 1:
                    text = text[:block_start] + text[end:]
                    properties.append(block)
                else:
                    properties.append(block)  # rewritten below to name only the moved file
                    text = text[:start] + text[start:end].replace(token, '', 1) + text[end:]
            text = remove_token(text, token)
            self.cmake_edits[cmake] = text
            new_cmake, new_token = self.destination_cmake(new)
            new_text = add_source(self.text(new_cmake), new_token)
            for block in reversed(properties):
                files_part = re.search(r'set_source_files_properties\((.*?)PROPERTIES', block, re.S)
                block = block[:files_part.start(1)] + new_token + ' ' + block[files_part.end(1):].lstrip()
                if not new_text.endswith('\n'):
                    new_text += '\n'
                new_text += block
            if old in LIBRARIES_FOLLOW:
                new_text = add_libraries(new_text, LIBRARIES_FOLLOW[old])
            self.cmake_edits[new_cmake] = new_text
        for cmake in self.created:
            text = self.cmake_edits[cmake]
            match = re.search(r'SOURCES(.*?)(\s*(?:LIBRARIES[^)]*)?\))', text, re.S)
            sources = sorted(match.group(1).split())
            listed = ''.join(f'  {source}\n' for source in sources)
            tail = match.group(2).strip()
            tail = ('  ' + tail[:-1].strip() + '\n)') if tail != ')' else ')'
            self.cmake_edits[cmake] = text[:match.start()] + 'SOURCES\n' + listed + tail + text[match.end():]
        # A room drops a library that no unit left in it needs.
        for old, libraries in LIBRARIES_FOLLOW.items():
            if old not in self.moves:
                continue
            cmake, _ = self.owning_cmake_after(old)
            if cmake is None:
                continue
            folder = os.path.dirname(cmake)
            remaining = [p for p in self.tracked if p.startswith(folder + '/') and p not in self.moves
                         and p.endswith(SOURCE_EXTENSIONS)]
            text = self.text(cmake)
            for library in libraries:
                if not any(LIBRARY_USERS[library].search(read(self.root, p)) for p in remaining):
                    text = drop_library(text, library)
            self.cmake_edits[cmake] = text

    def owning_cmake_after(self, old):
        folder = os.path.dirname(old)
        while folder:
            cmake = f'{folder}/CMakeLists.txt'
            if self.text(cmake) is not None:
                return cmake, None
            folder = os.path.dirname(folder)
        return None, None

    def plan_source_tops(self):
        cmake = 'CMakeLists.txt'
        text = self.text(cmake)
        match = re.search(r'set\(TESSARK_SOURCE_TOPS([^)]*)\)', text)
        tops = match.group(1).split()
        for top, after in NEW_TOPS:
            if top not in tops:
                tops.insert(tops.index(after) + 1 if after in tops else len(tops), top)
        text = text[:match.start(1)] + ' ' + ' '.join(tops) + text[match.end(1):]
        self.cmake_edits[cmake] = text

    # -- includes and path mentions
    def resolve(self, including, target):
        candidates = [os.path.normpath(os.path.join(os.path.dirname(including), target)), os.path.normpath(target)]
        if including.startswith(('tests/', 'bench/', 'tools/')):
            candidates.append(os.path.normpath(os.path.join('tests', target)))
        for candidate in candidates:
            if candidate in self.tracked:
                return candidate
        return None

    def spell(self, including_new, target_old, target_new, original):
        """The include text for target_new in the style of original."""
        local = os.path.normpath(os.path.join(os.path.dirname(including_new), os.path.basename(target_new)))
        if '/' not in original:
            if local == target_new:
                return os.path.basename(target_new)
        elif original.startswith('.'):
            return os.path.relpath(target_new, os.path.dirname(including_new))
        elif original == target_old:
            return target_new
        if target_new.startswith('tests/') and including_new.startswith(('tests/', 'bench/', 'tools/')):
            if original.startswith('tests/'):
                return target_new
            return target_new[len('tests/'):]
        return target_new

    def rewrite_includes(self, path, text):
        new_path = self.moves.get(path, path)
        out = []
        changed = False
        for line in text.split('\n'):
            match = INCLUDE.match(line)
            if match:
                target = self.resolve(path, match.group(2))
                if target is not None and (target in self.moves or path in self.moves):
                    target_new = self.moves.get(target, target)
                    spelled = self.spell(new_path, target, target_new, match.group(2))
                    if spelled != match.group(2):
                        line = match.group(1) + spelled + match.group(3)
                        changed = True
            out.append(line)
        if changed and not has_unsorted_include_run(text.split('\n')):
            out = sort_include_runs(out)
        return '\n'.join(out), changed

    def mention_patterns(self):
        stems = {}
        for old, new in self.moves.items():
            old_stem, old_ext = os.path.splitext(old)
            new_stem, new_ext = os.path.splitext(new)
            stems.setdefault(old_stem, set()).add(new_stem)
        patterns = []
        for old_stem, new_stems in stems.items():
            if len(new_stems) != 1:
                continue
            new_stem = next(iter(new_stems))
            pattern = re.compile(r'(?<![\w.])(?<!\w/)' + re.escape(old_stem) + r'(?![\w-])')
            patterns.append((pattern, new_stem))
        # Longest first, so a folder stem never shadows a file stem.
        patterns.sort(key=lambda entry: -len(entry[0].pattern))
        return patterns

    def rewrite_mentions(self, text, patterns):
        out = []
        for line in text.split('\n'):
            if not INCLUDE.match(line):
                for pattern, new_stem in patterns:
                    if pattern.search(line):
                        line = pattern.sub(new_stem, line)
            out.append(line)
        return '\n'.join(out)

    def run(self):
        self.plan_test_programs()
        self.plan_file_moves()
        if not self.moves:
            print('nothing to move')
            for note in self.notes:
                print('note:', note)
            return 0
        self.plan_cmake_sources()
        self.plan_source_tops()
        for old, new in sorted(self.moves.items()):
            print(f'{old} -> {new}')
        for note in self.notes:
            print('note:', note)
        if self.dry_run:
            return 0
        patterns = self.mention_patterns()
        rewritten = {}
        for path in sorted(self.tracked):
            if path == THIS_SCRIPT or path.startswith(('tests/data/', 'tests/fuzz/corpus/')) or not (path.endswith(TEXT_EXTENSIONS) or os.path.basename(path) in ('Makefile', 'CMakeLists.txt')):
                continue
            if not os.path.isfile(os.path.join(self.root, path)):
                continue
            text = self.cmake_edits.get(path)
            if text is None:
                text = read(self.root, path)
            original = read(self.root, path)
            if path.endswith(SOURCE_EXTENSIONS):
                text, _ = self.rewrite_includes(path, text)
            text = self.rewrite_mentions(text, patterns)
            if text != original or path in self.moves:
                rewritten[path] = text
        for path, text in self.cmake_edits.items():
            if path not in self.tracked:
                rewritten[path] = self.rewrite_mentions(text, patterns)
        for old, new in sorted(self.moves.items()):
            os.makedirs(os.path.join(self.root, os.path.dirname(new)), exist_ok=True)
            git(self.root, 'mv', old, new)
        for path, text in rewritten.items():
            write(self.root, self.moves.get(path, path), text)
        added = [p for p in rewritten if p not in self.tracked]
        if added:
            git(self.root, 'add', *added)
        git(self.root, 'add', '-u')
        print(f'{len(self.moves)} files moved, {len(rewritten)} files written')
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--dry-run', action='store_true')
    parser.add_argument('--allow-dirty', action='store_true', help='run on a tree with uncommitted changes')
    args = parser.parse_args()
    root = git(os.path.dirname(os.path.abspath(__file__)), 'rev-parse', '--show-toplevel').strip()
    if not args.allow_dirty and not args.dry_run and git(root, 'status', '--porcelain', '--untracked-files=no').strip():
        sys.exit('the tree has uncommitted changes (commit them, or pass --allow-dirty)')
    return Relayout(root, args.dry_run).run()


if __name__ == '__main__':
    sys.exit(main())
