#!/usr/bin/env python3
"""An independent reader of schematic files (uint16 version word, then the
root module record) that prints the text tkdump prints, following
docs/schematic-format.md. With --stats it prints the counts of links, modules
and primitives that tkdump --stats prints (the root module counts as a module;
property panels are not built here). Usage: schematic_dump.py [--stats] FILE"""

import struct
import sys

INPUT_PORT_TYPES = {2: 1, 3: 2, 91: 3, 73: 4, 23: 5, 75: 6, 60: 7, 82: 8, 112: 9, 80: 13, 114: 16, 135: 21,
                    122: 0, 138: None}
OUTPUT_PORT_TYPES = {4: 1, 5: 2, 92: 3, 74: 4, 24: 5, 9: 6, 10: 6, 76: 6, 61: 7, 83: 8, 113: 9, 81: 13, 115: 16,
                     136: 21, 123: 0, 139: None}
WIRELESS_OUT_IDS = {401: None, 419: None, 187: 7, 202: 27}
WIRELESS_IN_IDS = {402: None, 188: 7, 203: 27}
PANEL_IDS = (1191, 1192)
TEMPLATE = 20
STRAIGHT = -999


class LoadError(Exception):
    pass


def map_type(value):
    return {26: 5, 19: 0, 10: 23}.get(value, value)


def fold(value):
    value &= 0xFFFF
    if value > 1020:
        value = (value - 1) % 1020 + 1
    return value


def number(value):
    return '%g' % value


def quoted(text):
    out = '"'
    for byte in text:
        if byte in (0x22, 0x5C):
            out += '\\' + chr(byte)
        elif 0x20 <= byte < 0x7F:
            out += chr(byte)
        else:
            out += '\\x%02x' % byte
    return out + '"'


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise LoadError('end of data')
        chunk = self.data[self.at:self.at + count]
        self.at += count
        return chunk

    def left(self):
        return len(self.data) - self.at

    def u8(self):
        return self.take(1)[0]

    def i16(self):
        return struct.unpack('<h', self.take(2))[0]

    def u16(self):
        return struct.unpack('<H', self.take(2))[0]

    def i32(self):
        return struct.unpack('<i', self.take(4))[0]

    def u32(self):
        return struct.unpack('<I', self.take(4))[0]

    def f32(self):
        return struct.unpack('<f', self.take(4))[0]

    def text(self):
        length = self.u8()
        if length == 0xFF:
            length = self.u16()
            if length == 0xFFFE:
                raise LoadError('UTF-16 text is not used by these files')
            if length == 0xFFFF:
                length = self.u32()
        return self.take(length)

    def position(self, version):
        return fold(self.u8() if version < 121 else self.i16())


class Node:
    def __init__(self, kind, pid):
        self.kind = kind
        self.id = pid
        self.label = b''
        self.x = self.y = 0


def read_panel(r, version):
    p = {}
    p['x'], p['y'] = r.f32(), r.f32()
    if version >= 155:
        p['w'], p['h'] = r.f32(), r.f32()
    else:
        p['w'], p['h'] = float(r.i32()), float(r.i32())
    for v in (p['x'], p['y']):
        if v != v or v in (float('inf'), float('-inf')):
            raise LoadError('panel position')
    for v in (p['w'], p['h']):
        if v != v or v < 0 or v == float('inf'):
            raise LoadError('panel size')
    p['align'] = 0
    p['anchor'] = None
    if version >= 155:
        align = r.u8()
        p['align'] = align & 15
        if align & 16:
            p['anchor'] = [r.f32() for _ in range(4)]
    snap = r.u8()
    p['snap'] = snap & 15
    if p['snap'] != 15:
        p['inner'] = [r.f32() for _ in range(4)]
    elif snap & 16:
        p['inner'] = [-1.0, 0.0, p['w'], p['h']]
    else:
        p['inner'] = [1.0, 1.0, p['w'] - 4.0, p['h'] - 2.0]
    p['draw'] = 1 if r.u8() else 0
    return p


def default_panel(pid):
    w, h = (20.0, 8.0) if pid == 1192 else (6.0, 3.0)
    return {'x': 0.0, 'y': 0.0, 'w': w, 'h': h, 'align': 0, 'anchor': None, 'snap': 15,
            'inner': [1.0, 1.0, w - 4.0, h - 2.0], 'draw': 1}


def panel_fields(p):
    anchor = 'none' if p['anchor'] is None else ','.join(number(v) for v in p['anchor'])
    return ('pos=%s,%s box=%sx%s align=%d anchor=%s snap=%d inner=%s draw=%d' %
            (number(p['x']), number(p['y']), number(p['w']), number(p['h']), p['align'], anchor, p['snap'],
             ','.join(number(v) for v in p['inner']), p['draw']))


def read_wireless_out(r, version):
    w = {'type': map_type(r.i32())}
    flags = r.u8()
    w['flags'] = 1 if version < 60 and flags else flags
    w['paths'] = None
    if version >= 101:
        count = r.i32()
        if count < 0 or count * 4 > r.left():
            raise LoadError('wireless target count')
        paths = []
        for _ in range(count):
            k = r.i32()
            entries = []
            if k > 0:
                if k * 4 > r.left():
                    raise LoadError('wireless target path')
                entries = [r.i32() for _ in range(k)]
            paths.append((k, entries))
        w['paths'] = paths
    return w


def wireless_out_fields(node):
    paths = []
    for target in node.targets:
        path = index_path(node.search_root, target)
        paths.append('%d:%s' % (len(path), ','.join(str(e) for e in path)) if path is not None else '0:')
    w = node.wireless
    return 'type=%d flags=%d targets={%s}' % (w['type'], w['flags'], ' '.join(paths))


# ---------------------------------------------------------------------------
# Wireless links: the stored target paths resolved, or the scope search of
# docs/wireless.md where a file has none or they lead astray.

BUILT_IN_PARTS = ('front_gui', 'properties_gui', 'front_in', 'front_out', 'properties_out')


def built_in_part(m, part):
    return getattr(m, BUILT_IN_PARTS[part], None)


def attach_wireless(m, parent, outputs):
    """Gives every node its parent and the automatic panels' parts their
    nodes, and lists the wireless outputs in the order the loader makes them."""
    m.parent = parent
    for child in m.children:
        child.parent = m
        if child.kind == 'module':
            attach_wireless(child, m, outputs)
        elif child.kind == 'wireless-out':
            outputs.append(child)
    m.front_gui = m.properties_gui = m.front_in = m.front_out = m.properties_out = None
    if m.auto_front:
        m.front_gui = m.auto_front['gui']
        m.front_in = Node('wireless-in', 402)
        m.front_in.type, m.front_in.flags, m.front_in.key = 7, 0, m.auto_front['key']
        m.front_out = Node('wireless-out', 401)
        m.front_out.wireless = m.auto_front['out']
        m.auto_front['out_node'] = m.front_out
        for part in (m.front_gui, m.front_in, m.front_out):
            part.parent = m
        outputs.append(m.front_out)
    if m.auto_properties:
        m.properties_gui = m.auto_properties['gui']
        m.properties_out = Node('wireless-out', 401)
        m.properties_out.label = b'Properties'
        m.properties_out.wireless = m.auto_properties['out']
        m.auto_properties['out_node'] = m.properties_out
        for part in (m.properties_gui, m.properties_out):
            part.parent = m
        outputs.append(m.properties_out)


def pin_key(node):
    if node.kind == 'wireless-out':
        return (node.wireless['type'], node.label)
    return (node.type, node.label)


def holds_matching_outer(m, out):
    return any(c.kind == 'wireless-out' and c.id == 419 and pin_key(c) == pin_key(out) for c in m.children)


def collect_inputs(m, out, targets):
    parent = out.parent
    home = m is parent
    if out.id == 419:
        if home:
            return
        home = parent is not None and m is parent.parent
    descend = True
    if not home:
        if any(c.kind == 'wireless-out' and c.id != 419 and pin_key(c) == pin_key(out) for c in m.children):
            descend = False
        for panel_out in (m.front_out, m.properties_out):
            if panel_out is not None and pin_key(panel_out) == pin_key(out):
                descend = False
        if m.front_in is not None and pin_key(m.front_in) == pin_key(out):
            targets.append(m.front_in)
            descend = False
    full = descend
    if not home and any(c.kind == 'module' and holds_matching_outer(c, out) for c in m.children):
        full = False
    for child in m.children:
        if not home and child.kind == 'wireless-in':
            if pin_key(child) == pin_key(out):
                targets.append(child)
            continue
        if child.kind == 'module' and (full or (descend and holds_matching_outer(child, out))):
            collect_inputs(child, out, targets)


def search(out):
    targets = []
    if out.search_root is not None:
        collect_inputs(out.search_root, out, targets)
    if out.wireless['type'] == 7:
        targets.sort(key=lambda t: t.key)
        for i, target in enumerate(targets):
            target.key = i
    out.targets = targets


def resolve_path(root, count, entries):
    current = root
    for i in range(count - 1, -1, -1):
        if current is None or current.kind != 'module':
            return None
        n = len(current.children)
        entry = entries[i]
        if 0 <= entry < n:
            current = current.children[entry]
        elif n <= entry < n + len(BUILT_IN_PARTS):
            current = built_in_part(current, entry - n)
        else:
            return None
    return current


def index_path(root, target):
    path = []
    node = target
    while node is not root:
        parent = getattr(node, 'parent', None)
        if parent is None:
            return None
        if node in parent.children:
            path.append(parent.children.index(node))
        else:
            part = [built_in_part(parent, i) for i in range(len(BUILT_IN_PARTS))].index(node)
            path.append(len(parent.children) + part)
        node = parent
    return path


def link_wireless(top):
    outputs = []
    top.parent = None
    for child in top.children:
        child.parent = top
        attach_wireless(child, top, outputs)
    top.front_gui = top.properties_gui = top.front_in = top.front_out = top.properties_out = None
    for out in outputs:
        parent = out.parent
        out.search_root = parent.parent if out.id == 419 else parent
        paths = out.wireless['paths']
        if paths is None:
            search(out)
            continue
        out.targets = []
        for count, entries in paths:
            if count <= 0:
                continue
            found = resolve_path(out.search_root, count, entries) if out.search_root is not None else None
            if found is None or found.kind != 'wireless-in':
                search(out)
                break
            out.targets.append(found)


def read_component(r, version, pid):
    node = Node('component', pid)
    node.x = r.position(version)
    node.y = r.position(version)
    node.label = r.text()
    if pid in INPUT_PORT_TYPES:
        node.kind = 'in-port'
        node.inputs, node.outputs = 0, 1
        read_port(r, version, node, pid, INPUT_PORT_TYPES[pid], 138)
    elif pid in OUTPUT_PORT_TYPES:
        node.kind = 'out-port'
        node.inputs, node.outputs = 1, 0
        read_port(r, version, node, pid, OUTPUT_PORT_TYPES[pid], 139)
    elif pid in PANEL_IDS:
        node.kind = 'panel'
        node.inputs, node.outputs = (3 if pid == 1191 else 2), 1
        node.panel = read_panel(r, version)
    elif pid in WIRELESS_OUT_IDS:
        node.kind = 'wireless-out'
        node.inputs, node.outputs = 1, 0
        node.id = 419 if pid == 419 else 401
        legacy = WIRELESS_OUT_IDS[pid]
        if legacy is not None:
            node.wireless = {'type': legacy, 'flags': 0, 'paths': None}
        else:
            node.wireless = read_wireless_out(r, version)
    elif pid in WIRELESS_IN_IDS:
        node.kind = 'wireless-in'
        node.inputs, node.outputs = 0, 1
        node.id = 402
        legacy = WIRELESS_IN_IDS[pid]
        node.type, node.flags, node.key = TEMPLATE, 0, 20000
        if legacy is not None:
            node.type = legacy
        else:
            node.type = map_type(r.u8())
            flags = r.u8()
            node.flags = 1 if version < 60 and flags else flags
            if version >= 58:
                node.key = r.i16()
    else:
        raise LoadError('Schematic Load: Type (%d) not found' % pid)
    return node


def read_port(r, version, node, pid, fixed, plain):
    node.id = plain
    node.text = b''
    node.flags = 0
    node.type = TEMPLATE if fixed is None else fixed
    if fixed is not None:
        node.flags = 1
    read = False
    if version >= 145:
        node.type, node.flags, node.text = r.i32(), r.u8(), r.text()
        read = True
    elif pid == plain:
        node.type = r.u8() if plain == 138 else r.i32()
        read = True
        if version >= 6:
            node.flags = r.u8()
        if plain == 138 and version >= 11:
            node.text = r.text()
    if read:
        if version < 60 and node.flags:
            node.flags = 1
        node.type = map_type(node.type)
        if plain == 138 and version < 127 and node.text:
            node.label, node.text = node.text, node.label
    if plain == 139:
        marker = node.label.find(b'{$ss$}')
        if marker >= 0:
            node.label, node.text = node.label[:marker], node.label[marker + 6:]
    # The type settles after the load: an empty type becomes Template.
    if node.type == 0:
        node.type = TEMPLATE


def read_links(r, version, entries):
    count = r.u8() if version < 78 else r.i16()
    smallest = 7 if version < 62 else 9
    if count < 0 or count * smallest > r.left():
        raise LoadError('link count')
    links = []
    for _ in range(count):
        bends = []
        straight = False
        for _ in range(r.u8()):
            if version < 126:
                bends.append((r.u8(), r.u8()))
                continue
            x, y = r.i16(), r.i16()
            if x == STRAIGHT:
                straight = straight or y == STRAIGHT
                continue
            if 0 <= x <= 1020 and 0 <= y <= 1020:
                bends.append((x, y))
        source, source_pin, target, target_pin = r.i16(), r.u8(), r.i16(), r.u8()
        orders = (r.u8(), r.u8()) if version >= 62 else (0, 0)
        if not (0 <= source < len(entries) and 0 <= target < len(entries)):
            continue
        a, b = entries[source], entries[target]
        if a is None or b is None or target_pin >= b.inputs or source_pin >= a.outputs:
            continue
        if version < 62:
            # Without stored orders each link takes the next place in its pins' lists.
            orders = (sum(1 for l in links if l['source'] is a and l['source_pin'] == source_pin),
                      sum(1 for l in links if l['target'] is b and l['target_pin'] == target_pin))
        links.append({'source': a, 'source_pin': source_pin, 'target': b, 'target_pin': target_pin,
                      'orders': orders, 'bends': bends, 'straight': straight})
    return links


def read_module(r, version, depth=0):
    if depth >= 256:
        raise LoadError('nested too deeply')
    m = Node('module', 1)
    m.zoom, m.view_x, m.view_y = r.f32(), r.f32(), r.f32()
    m.label = r.text()
    m.x = r.position(version)
    m.y = r.position(version)
    count = r.u8()
    if count == 255 and version >= 107:
        count = r.i16()
    if count < 0 or count * 2 > r.left():
        raise LoadError('component count')
    entries = []
    for _ in range(count):
        pid = r.i16()
        if pid == -1:
            entries.append(None)
        elif pid == 1:
            entries.append(read_module(r, version, depth + 1))
        else:
            entries.append(read_component(r, version, pid))
    in_ports = [e for e in entries if e is not None and e.kind == 'in-port']
    out_ports = [e for e in entries if e is not None and e.kind == 'out-port']
    m.inputs, m.outputs = len(in_ports), len(out_ports)
    m.links = read_links(r, version, entries)
    m.children = [e for e in entries if e is not None]
    m.width, m.height, flags = r.i32(), r.i32(), r.u8()
    m.sync = r.i16() if flags & 1 else 0
    m.error = 1 if flags & 2 else 0
    mode = r.u8()
    guis = [e for e in m.children if e.kind == 'panel']
    m.auto_front = m.auto_properties = None
    if r.u8():
        record = read_auto_front(r, version)
        if not any(g.id == 1191 for g in guis):
            m.auto_front = record
            guis.append(record['gui'])
    if r.u8():
        record = read_auto_properties(r, version)
        if not any(g.id == 1192 for g in guis):
            m.auto_properties = record
            guis.append(record['gui'])
    fronts = [g for g in guis if g.id == 1191]
    properties = [g for g in guis if g.id == 1192]
    m.current, m.front = None, None
    if guis:
        # Each panel joins as it is made: a front panel becomes current and
        # remembered, a properties panel current only when there is none.
        for g in guis:
            if g.id == 1191:
                m.current = m.front = g
            elif m.current is None:
                m.current = g
    if mode == 0:
        m.current = m.front = None
    elif mode in (1, 3):
        m.current = properties[0] if properties else None
        if mode == 3:
            m.front = fronts[0] if fronts else None
    else:
        m.current = m.front = fronts[0] if fronts else None
    panel_flags = r.u8()
    m.pinned = panel_flags & 1
    m.excluded = 1 if panel_flags & 2 else 0
    m.shift = (0, 0)
    if m.current is not None and m.current.id == 1192:
        m.shift = (r.u8(), r.u8())
    if m.current is None:
        m.height = max(m.height, 2 * max(m.inputs, m.outputs) + 2)
    if version >= 101:
        r.u8()
    sort_ports(m, in_ports, out_ports)
    return m


def sort_ports(m, in_ports, out_ports):
    # Pins follow their ports sorted by top, then left edge (stable).
    for ports in (in_ports, out_ports):
        order = sorted(range(len(ports)), key=lambda i: (ports[i].y, ports[i].x))
        for rank, i in enumerate(order):
            ports[i].pin_rank = rank
    m.in_order = in_ports
    m.out_order = out_ports


def read_auto_front(r, version):
    gui = Node('panel', 1191)
    gui.panel = read_panel(r, version)
    key = 20000
    if version > 60:
        key = r.i16()
    # Without a record the output keeps the View type its panel gave it.
    wireless = {'type': 7, 'flags': 1, 'paths': None}
    if version > 100:
        wireless = read_wireless_out(r, version)
    return {'gui': gui, 'key': key, 'out': wireless}


def read_auto_properties(r, version):
    gui = Node('panel', 1192)
    gui.panel = read_panel(r, version)
    # Without a record the output keeps the View type its panel gave it.
    wireless = {'type': 7, 'flags': 1, 'paths': None}
    if version > 100:
        wireless = read_wireless_out(r, version)
    return {'gui': gui, 'out': wireless}


def pin_index(node, pin, output):
    if node.kind != 'module':
        return pin
    ports = node.out_order if output else node.in_order
    return ports[pin].pin_rank if pin < len(ports) else pin


def gui_mode(m):
    if m.current is None:
        return 'none'
    if m.current.id == 1191:
        return 'front'
    return 'properties+front' if m.front is not None else 'properties'


def dump_module(m, depth, prefix, out):
    out.append('  ' * depth + prefix +
               'module %s at %d,%d zoom=%s view=%s,%s panel=%dx%d sync=%d error=%d gui=%s pinned=%d excluded=%d '
               'shift=%d,%d' % (quoted(m.label), m.x, m.y, number(m.zoom), number(m.view_x), number(m.view_y),
                                m.width, m.height, m.sync, m.error, gui_mode(m), m.pinned, m.excluded,
                                m.shift[0], m.shift[1]))
    index = {id(child): i for i, child in enumerate(m.children)}
    for i, child in enumerate(m.children):
        dump_child(child, depth + 1, '[%d] ' % i, out)
    for link in m.links:
        line = 'link %d.%d -> %d.%d orders=%d,%d' % (
            index[id(link['source'])], pin_index(link['source'], link['source_pin'], True),
            index[id(link['target'])], pin_index(link['target'], link['target_pin'], False),
            link['orders'][0], link['orders'][1])
        if link['bends']:
            line += ' bends=' + ''.join('(%d,%d)' % point for point in link['bends'])
        if link['straight']:
            line += ' straight'
        out.append('  ' * (depth + 1) + line)
    if m.auto_front:
        a = m.auto_front
        out.append('  ' * (depth + 1) + 'auto-front %s key=%d out %s' %
                   (panel_fields(a['gui'].panel), m.front_in.key, wireless_out_fields(a['out_node'])))
    if m.auto_properties:
        a = m.auto_properties
        out.append('  ' * (depth + 1) + 'auto-properties %s out %s' %
                   (panel_fields(a['gui'].panel), wireless_out_fields(a['out_node'])))


def dump_child(node, depth, prefix, out):
    if node.kind == 'module':
        dump_module(node, depth, prefix, out)
        return
    line = '%s%d %s at %d,%d' % (prefix, node.id, quoted(node.label), node.x, node.y)
    if node.kind in ('in-port', 'out-port'):
        line += ' %s type=%d flags=%d text=%s' % (node.kind, node.type, node.flags, quoted(node.text))
    elif node.kind == 'panel':
        line += ' panel ' + panel_fields(node.panel)
    elif node.kind == 'wireless-out':
        line += ' wireless-out ' + wireless_out_fields(node)
    elif node.kind == 'wireless-in':
        line += ' wireless-in type=%d flags=%d key=%d' % (node.type, node.flags, node.key)
    out.append('  ' * depth + line)


def read_root(data):
    r = Reader(data)
    version = struct.unpack('<h', r.take(2))[0]
    if r.i16() != 1:
        raise LoadError('the schematic does not start with a module')
    root = read_module(r, version)
    # The loader puts the root into the engine's top module.
    top = Node('module', 1)
    top.children = [root]
    link_wireless(top)
    return root


def dump(data):
    out = []
    dump_module(read_root(data), 0, '', out)
    return '\n'.join(out) + '\n'


def count(m, totals):
    totals['modules'] += 1
    totals['links'] += len(m.links)
    for child in m.children:
        if child.kind == 'module':
            count(child, totals)
        else:
            totals['primitives'] += 1


def stats(data):
    totals = {'links': 0, 'modules': 0, 'primitives': 0}
    count(read_root(data), totals)
    return ''.join('%s outside property panels: %d\n' % (name, totals[name])
                   for name in ('links', 'modules', 'primitives'))


def main():
    args = sys.argv[1:]
    counting = args[:1] == ['--stats']
    if counting:
        args = args[1:]
    if len(args) != 1:
        sys.exit('usage: schematic_dump.py [--stats] FILE')
    with open(args[0], 'rb') as f:
        data = f.read()
    try:
        sys.stdout.write(stats(data) if counting else dump(data))
    except LoadError as error:
        sys.exit('schematic_dump: %s' % error)


if __name__ == '__main__':
    main()
