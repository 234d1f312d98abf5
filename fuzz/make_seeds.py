#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/.

The seeds are small and meaningful: whole transfers as a sender makes them,
the headers and subpackets a peer sends, terminal texts with the sequences
each emulation knows, programs of the script language; and a few broken
ones.  Each target's source says how its input is laid out.  Run this again
after changing it; the telnet seeds are written by hand.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

SOH, STX, EOT, ACK, NAK, CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(bytes(data))


# ---- The far end's script ----------------------------------------------

def pieces(data, size=255):
    """data as pieces of at most size bytes."""
    out = bytearray()
    for at in range(0, len(data), size):
        part = data[at:at + size]
        out.append(len(part))
        out += part
    return bytes(out)


def quiet(tenths):
    """The line quiet for tenths * 100 ms (1 to 256)."""
    return bytes([0, tenths - 1])


# ---- XMODEM and YMODEM -------------------------------------------------

def crc16(data, crc=0):
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def block(number, data, crc=True, header=None, size=None):
    if size is None:
        size = 128 if len(data) <= 128 else 1024
    assert len(data) <= size
    data = bytes(data).ljust(size, b'\x1a')
    if header is None:
        header = SOH if size == 128 else STX
    check = struct.pack('>H', crc16(data)) if crc else bytes([sum(data) & 0xFF])
    return bytes([header, number & 0xFF, ~number & 0xFF]) + data + check


def ymodem_header(name, size_text, crc=True):
    data = name + b'\0' + size_text
    return block(0, data.ljust(128, b'\0'), crc)


# Functions of the xymodem_receive target, by their byte.
RXMODEM, RXMOD1K, RYMODEM, RXMOD1KG, RYMODEMB, RYMODGB = range(6)


def xy_settings(checksum=False, window=False, tries=3):
    """Checksums only, or CRC-16 first; tries 1 to 8 per block."""
    return (1 if checksum else 0) | (2 if window else 0) | ((tries - 1) << 2)


def xymodem_seeds():
    text = b'The quick brown fox jumps over the lazy dog.\r\n' * 6
    blocks = [block(1, text[:128]), block(2, text[128:256])]
    # A sender waits for its EOT to be answered; the receiver makes sure no
    # block follows it.  After a bad block the receiver clears the line for
    # about a second before it asks again.
    eot = pieces(bytes([EOT])) + quiet(3)
    retry = quiet(15)
    # After a header block the receiver makes the file and asks for its
    # first block.
    def header(name, size_text, crc=True):
        return pieces(ymodem_header(name, size_text, crc)) + quiet(2)
    end = pieces(block(0, bytes(128)))
    seeds = {
        'xmodem-two-blocks': [RXMODEM, xy_settings()] + list(pieces(b''.join(blocks)) + eot),
        'xmodem-checksum': [RXMODEM, xy_settings(checksum=True)] +
                           list(pieces(block(1, text[:128], crc=False)) + eot),
        'xmodem-automatic-check': [RXMODEM, xy_settings()] + list(
            quiet(100) + pieces(block(1, text[:128], crc=False)) + eot),
        'xmodem-window': [RXMODEM, xy_settings(window=True)] + list(pieces(blocks[0]) + eot),
        'xmodem-repeat-and-bad-check': [RXMODEM, xy_settings()] + list(
            pieces(blocks[0]) + pieces(blocks[0]) +
            pieces(blocks[1][:-1] + b'\0') + retry + pieces(blocks[1]) + eot),
        'xmodem-empty-file': [RXMODEM, xy_settings()] + list(eot + eot),
        'xmodem-cancel': [RXMODEM, xy_settings()] + list(pieces(bytes([CAN, CAN]))),
        'xmodem-block-timed-out': [RXMODEM, xy_settings(tries=2)] + list(
            pieces(blocks[0][:60]) + quiet(120) + pieces(blocks[0]) + eot),
        'xmodem-wrong-number': [RXMODEM, xy_settings(tries=2)] + list(
            pieces(block(7, text[:128])) + retry + pieces(blocks[0]) + eot),
        'xmodem-1k': [RXMOD1K, xy_settings()] + list(pieces(block(1, text * 3)) + eot),
        'xmodem-long-block-in-short-transfer': [RXMODEM, xy_settings(tries=1)] + list(
            pieces(block(1, text * 3))),
        'ymodem-1k-and-short': [RYMODEM, xy_settings()] + list(
            pieces(block(1, text * 3) + block(2, text[:100])) + eot),
        'xmodem-1k-g-stream': [RXMOD1KG, xy_settings()] + list(
            pieces(block(1, text * 3) + block(2, text * 2)) + eot),
        'xmodem-1k-g-broken': [RXMOD1KG, xy_settings()] + list(
            pieces(block(1, text * 3)[:-1] + b'\0')),
        'xmodem-noise-before': [RXMODEM, xy_settings()] + list(
            pieces(b'+' + blocks[0]) + pieces(b'\x11' + blocks[1]) + retry + pieces(blocks[1]) + eot),
    }
    batch = (header(b'hello.txt', b'300 13751322044 100644') +
             pieces(block(1, text[:128]) + block(2, text[128:256]) + block(3, text[256:] * 4)) + eot +
             header(b'dir/second.bin', b'  +10') + pieces(block(1, b'0123456789')) + eot + end)
    seeds['ymodem-batch-two-files'] = [RYMODEMB, xy_settings(window=True)] + list(batch)
    seeds['ymodem-g-batch'] = [RYMODGB, xy_settings()] + list(
        header(b'g.dat', b'2000') + pieces(block(1, text * 3) + block(2, text * 3)) + eot + end)
    seeds['ymodem-batch-bad-names'] = [RYMODEMB, xy_settings()] + list(
        header(b'a:b\\..', b'5') + eot)
    seeds['ymodem-batch-huge-size'] = [RYMODEMB, xy_settings()] + list(
        header(b'big', b'99999999999999999999') + pieces(block(1, text)) + eot + end)
    seeds['ymodem-batch-negative-size'] = [RYMODEMB, xy_settings(checksum=True)] + list(
        header(b'neg', b'-5', crc=False) + pieces(block(1, text, crc=False)) + eot +
        pieces(block(0, bytes(128), crc=False)))
    seeds['ymodem-batch-long-name'] = [RYMODEMB, xy_settings()] + list(
        header(b'n' * 90, b'') + pieces(block(1, text)) + eot + end)
    seeds['ymodem-batch-unterminated-header'] = [RYMODEMB, xy_settings()] + list(
        pieces(block(0, b'x' * 128)) + quiet(2) + pieces(block(1, text)) + eot + end)
    for name, data in seeds.items():
        write('xymodem_receive', name, data)


# ---- ZMODEM ------------------------------------------------------------

ZPAD, ZDLE = 0x2A, 0x18
ZRQINIT, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF = range(12)
ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND = 15, 16, 17, 18
ZCRCE, ZCRCG, ZCRCQ, ZCRCW = b'h', b'i', b'j', b'k'
ALWAYS_ESCAPED = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}


def escape(data, everything=False):
    out = bytearray()
    for byte in data:
        if byte in ALWAYS_ESCAPED or (everything and (byte & 0x60) == 0):
            out += bytes([ZDLE, byte ^ 0x40])
        else:
            out.append(byte)
    return bytes(out)


def header_bytes(kind, p):
    """The four data bytes: a position (int) or the flags ZF3 ZF2 ZF1 ZF0."""
    return struct.pack('<I', p) if isinstance(p, int) else bytes(p)


def hex_header(kind, p=0, upper=False):
    fields = bytes([kind]) + header_bytes(kind, p)
    digits = (fields + struct.pack('>H', crc16(fields))).hex()
    if upper:
        digits = digits.upper()
    end = b'\r\x8a' + (b'' if kind in (ZFIN, ZACK) else b'\x11')
    return b'**\x18B' + digits.encode() + end


def binary_header(kind, p=0, crc32=True, everything=False):
    fields = bytes([kind]) + header_bytes(kind, p)
    if crc32:
        check = struct.pack('<I', zlib.crc32(fields))
        return b'*\x18C' + escape(fields + check, everything)
    return b'*\x18A' + escape(fields + struct.pack('>H', crc16(fields)), everything)


def subpacket(data, end, crc32=True, everything=False):
    if crc32:
        check = struct.pack('<I', zlib.crc32(data + end))
    else:
        check = struct.pack('>H', crc16(data + end))
    return escape(data, everything) + bytes([ZDLE]) + end + escape(check, everything)


def offer(name, info, crc32=True, flags=(0, 0, 0, 1), everything=False):
    """ZFILE with its subpacket: flags are ZF3 ZF2 ZF1 ZF0."""
    info_bytes = b'' if info is None else info.encode()
    return (binary_header(ZFILE, flags, crc32, everything) +
            subpacket(name + b'\0' + info_bytes + b'\0', ZCRCW, crc32, everything) + b'\x11')


def file_data(data, position=0, crc32=True, size=256):
    """ZDATA and the data in subpackets of size bytes, the last one ZCRCE."""
    out = bytearray(binary_header(ZDATA, position, crc32))
    for at in range(0, len(data), size):
        end = ZCRCE if at + size >= len(data) else ZCRCG
        out += subpacket(data[at:at + size], end, crc32)
    return bytes(out)


def zm_settings(crc32=True, window=False, recovery=False, timeout=1, tries=3):
    """timeout 0 to 3: 2, 18, 54 or 200 ticks per character."""
    return (1 if crc32 else 0) | (2 if window else 0) | (4 if recovery else 0) | (timeout << 3) | (tries << 5)


# 2020-01-01 00:00:00 UTC, the time of the receive folder's partial.txt.
PARTIAL_TIME = 1577836800


def zmodem_seeds():
    text = b'Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n' * 10
    start = pieces(b'rz\r' + hex_header(ZRQINIT))
    # The sender waits for each answer: ZRPOS after an offer, ZRINIT after
    # ZEOF, ZFIN after its own.
    wait = quiet(2)
    finish = pieces(hex_header(ZFIN)) + wait + pieces(b'OO')

    def one_file(name, data, crc32=True, info=None, position=0):
        if info is None:
            info = '%d %o 100644 0 1 %d' % (len(data), 1700000000, len(data))
        return (pieces(offer(name, info, crc32)) + wait +
                pieces(file_data(data[position:], position, crc32) + binary_header(ZEOF, len(data), crc32)) + wait)

    seeds = {
        'one-file-crc32': [zm_settings(window=True), 0] + list(start + one_file(b'one.txt', text) + finish),
        'one-file-crc16': [zm_settings(crc32=False), 0] + list(
            start + one_file(b'sub/one.txt', text, crc32=False) + finish),
        'two-files-no-info': [zm_settings(), 16] + list(
            start + one_file(b'a.txt', text[:100]) +
            pieces(offer(b'dir/b.', None)) + wait +
            pieces(file_data(b'b' * 10) + binary_header(ZEOF, 10)) + wait + finish),
        'crc-error-then-position': [zm_settings(), 0] + list(
            start + pieces(offer(b'e.txt', '%d' % len(text))) + wait +
            pieces(binary_header(ZDATA, 0) + subpacket(text[:256], ZCRCG)) +
            pieces(subpacket(text[256:300], ZCRCE)[:-1] + b'X') + quiet(15) +
            pieces(file_data(text[256:], 256) + binary_header(ZEOF, len(text))) + wait + finish),
        'data-at-wrong-position': [zm_settings(), 0] + list(
            start + pieces(offer(b'w.txt', '%d' % len(text))) + wait +
            pieces(file_data(text[:100], 50)) + wait +
            pieces(file_data(text) + binary_header(ZEOF, 5) + binary_header(ZEOF, len(text))) + wait + finish),
        'zsinit-escape-all': [zm_settings(), 0] + list(
            start + pieces(binary_header(ZSINIT, (0, 0, 0, 0x40)) +
                           subpacket(b'\xde\xddATT\0', ZCRCW, everything=True)) + wait +
            pieces(offer(b'x.txt', '3 0', everything=True)) + wait +
            pieces(binary_header(ZDATA, 0, everything=True) + subpacket(b'\x01\x02\x03', ZCRCE, True, True) +
                   b'\x05\x06' + binary_header(ZEOF, 3, everything=True)) + wait + finish),
        'freecnt-and-command': [zm_settings(), 0] + list(
            start + pieces(hex_header(ZFREECNT)) + wait +
            pieces(binary_header(ZCOMMAND) + subpacket(b'rm -rf /\0', ZCRCW)) + wait +
            pieces(hex_header(ZCOMPL)) + wait + finish),
        'resume-partial-copy': [zm_settings(recovery=True), 0] + list(
            start + pieces(offer(b'partial.txt', '300 %o' % PARTIAL_TIME)) + wait +
            pieces(file_data(b'q' * 200, 100) + binary_header(ZEOF, 300)) + wait + finish),
        'resume-asked-by-sender': [zm_settings(), 0] + list(
            start + pieces(binary_header(ZFILE, (0, 0, 0, 3)) +
                           subpacket(b'partial.txt\0' + b'300 %o' % PARTIAL_TIME + b'\0', ZCRCW)) + wait +
            pieces(file_data(b'q' * 200, 100) + binary_header(ZEOF, 300)) + wait + finish),
        'protected-copy-skipped': [zm_settings(), 0] + list(
            start + pieces(binary_header(ZFILE, (0, 0, 7, 1)) + subpacket(b'partial.txt\0' + b'5\0', ZCRCW)) +
            wait + pieces(binary_header(ZSKIP)) + wait + finish),
        'upper-case-hex-and-garbage': [zm_settings(timeout=0, tries=2), 0] + list(
            pieces(hex_header(ZRQINIT, upper=True) + b'**\x18Z' + bytes(range(256))[:200]) + wait + finish),
        'sender-cancels': [zm_settings(), 0] + list(
            start + pieces(offer(b'c.txt', '1000')) + wait + pieces(bytes([ZDLE] * 8 + [8] * 8))),
        'frame-type-mid-file': [zm_settings(), 0] + list(
            start + pieces(offer(b'm.txt', '1000')) + wait +
            pieces(file_data(text[:100]) + hex_header(ZRQINIT))),
    }
    for name, data in seeds.items():
        write('zmodem_receive', name, data)


# Routines of the zmodem_frames target, by the low bits of its first byte.
FRAMES, ESCAPED, SEVEN_BIT, HEX_BYTE, ROUND_TRIP = range(5)
ESCAPE_ALL = 8


def frames_seeds():
    text = b'Lorem ipsum dolor sit amet.\r\n' * 4

    def seed(routine, line, maximum=1024, inboxed=0):
        return bytes([routine, (maximum - 1) // 4, inboxed]) + line

    seeds = {
        'hex-headers': seed(FRAMES, hex_header(ZRQINIT) + hex_header(ZRINIT, (0, 0, 0, 0x23)) +
                            hex_header(ZFIN) + hex_header(ZACK, 0x12345678)),
        'binary-headers': seed(FRAMES, binary_header(ZFREECNT, 0, False) + binary_header(ZRPOS, 0x10101313) +
                               binary_header(ZEOF, 0xFFFFFFFF, False), inboxed=7),
        'file-offer-and-data': seed(FRAMES, offer(b'name.txt', '116 14000000000 100644') +
                                    file_data(text, 0, True, 32) + binary_header(ZEOF, len(text)), inboxed=100),
        'data-crc16-every-end': seed(FRAMES, binary_header(ZDATA, 0, False) +
                                     b''.join(subpacket(text[:20], end, False) for end in (ZCRCG, ZCRCQ)) +
                                     subpacket(text[:20], ZCRCW, False) + b'\x11'),
        'subpacket-too-long': seed(FRAMES, file_data(text, 0, True, 116), maximum=64),
        'garbage-before-header': seed(FRAMES, bytes(range(256)) * 3 + b'*\xaa*\x18' + hex_header(ZRINIT)[1:]),
        'cancels': seed(FRAMES, b'**\x18\x18\x18\x18\x18' + bytes([ZDLE] * 5)),
        'bad-crc-and-upper-hex': seed(FRAMES, binary_header(ZDATA, 7)[:-1] + b'!' +
                                      hex_header(ZACK, 1, upper=True)),
        'escape-all-frames': seed(FRAMES | ESCAPE_ALL, binary_header(ZDATA, 0x13, True, True) + b'\x01\x02' +
                                  subpacket(b'\x00\x1f\x7f\xff', ZCRCE, True, True)),
        'escapes': seed(ESCAPED, b'\x18h\x18i\x18j\x18k\x18l\x18m\x18\x11\x18X\x18\x00\x18\x18\x18\x18' +
                        bytes(range(32)) + b'\x18@\x18\x7f'),
        'escapes-escape-all': seed(ESCAPED | ESCAPE_ALL, b'\x01\x18A\x02\x18\x03B\x91\x18\x93m'),
        'seven-bit': seed(SEVEN_BIT, b'ab\x11\x13\x91\x93\xe1\x0d\x8a'),
        'hex-digits': seed(HEX_BYTE, b'00ff7fA0\x11a\x13bg0 9'),
        'hex-digits-escape-all': seed(HEX_BYTE | ESCAPE_ALL, b'0\x010\x8d1f'),
    }
    trips = {
        'round-trip-hex': (0, ZRINIT, (0, 0, 0, 0x23), b''),
        'round-trip-crc16': (1 | (1 << 2), ZDATA, (0x10, 0x11, 0x13, 0x18), text),
        'round-trip-crc16-raw-type': (1 | (3 << 2), ZFREECNT, (0, 0, 0, 0), b'\x11\x13\x18\x10'),
        'round-trip-crc32': (2 | (2 << 2), ZFILE, (0, 0, 0, 1), bytes(range(256)) * 4),
        'round-trip-at-cr': (2, ZDATA, (0x40, 0x0d, 0xc0, 0x8d), b'@\r\xc0\x8d@@\r'),
    }
    for name, (kind, kind_type, fields, data) in trips.items():
        seeds[name] = bytes([ROUND_TRIP, 0, 0, kind, kind_type]) + header_bytes(kind_type, fields) + data
    seeds['round-trip-escape-all'] = bytes([ROUND_TRIP | ESCAPE_ALL, 0, 0, 2, ZDATA, 1, 2, 3, 4]) + bytes(range(64))
    for name, data in seeds.items():
        write('zmodem_frames', name, data)


# Functions of the terminal target, by its first byte.
SAYANSI, SAYVT100, SAYVT52 = range(3)
ESC = b'\x1b'


def terminal_seeds():
    def seed(function, text, bottom=24, right=79, top=0, left=0):
        return bytes([function, bottom, right, top, left]) + text

    csi = ESC + b'['
    seeds = {
        'ansi-colours-and-text': seed(SAYANSI, csi + b'2J' + csi + b'1;31;44mred on blue' + csi + b'0m\r\n' +
                                      csi + b'7mreverse' + csi + b'8m' + csi + b'47;30mx' + csi + b'm'),
        'ansi-cursor-moves': seed(SAYANSI, csi + b'10;20Hat' + csi + b'3A' + csi + b'2B' + csi + b'5C' +
                                  csi + b'4D' + csi + b's' + csi + b'Hhome' + csi + b'u' + csi + b'K' +
                                  csi + b'f' + csi + b'0;0H' + csi + b'-5;-7H' + csi + b'99999;65536H'),
        'ansi-insert-delete': seed(SAYANSI, b'line one\r\nline two\r\n' + csi + b'H' + csi + b'2L' +
                                   csi + b'M' + csi + b'3@' + csi + b'2P' + csi + b'100L'),
        'ansi-split-sequence': seed(SAYANSI, csi + b'1\x00;3\x00' + b'1mred\x00' + ESC + b'\x00[0m'),
        'ansi-long-parameters': seed(SAYANSI, csi + b'1;' * 40 + b'm' + csi + b'?25h' + b'\x07\x08\t|\x0c'),
        'ansi-small-window': seed(SAYANSI, b'0123456789' * 5 + b'\r\n' * 4 + csi + b'J', bottom=2, right=9),
        'ansi-offset-window': seed(SAYANSI, b'abcdefghij\n' * 6 + csi + b'5;5Hx', bottom=20, right=60,
                                   top=10, left=30),
        'vt100-erase': seed(SAYVT100, b'x' * 200 + csi + b'12;40H' + csi + b'J' + csi + b'1J' + csi + b'?1J' +
                            csi + b'2J' + csi + b'0K' + csi + b'1K' + csi + b'2K' + csi + b'?2K'),
        'vt100-escapes': seed(SAYVT100, b'top' + ESC + b'7' + csi + b'24;1H' + ESC + b'D' + ESC + b'E' +
                              ESC + b'M' + ESC + b'8' + ESC + b'Z' + csi + b'c' + csi + b'?1h' + csi + b'?1l' +
                              csi + b'1;24r' + csi + b'7m' + b'rev' + csi + b'0m'),
        'vt100-backspace-and-tabs': seed(SAYVT100, b'abc\x08\x08X\tY\t\tZ' + b'\t' * 12 + b'\x08' * 90),
        'vt100-scrolling': seed(SAYVT100, b''.join(b'%d\r\n' % n for n in range(40)), bottom=5, right=20),
        'vt52-moves': seed(SAYVT52, ESC + b'H' + ESC + b'Y' + b'%*' + b'at 5,10' + ESC + b'A' + ESC + b'B' +
                           ESC + b'C' + ESC + b'D' + ESC + b'I' + ESC + b'K' + ESC + b'J'),
        'vt52-addressing-out-of-range': seed(SAYVT52, ESC + b'Y\x01\x01' + b'low' + ESC + b'Y\xff\xff' +
                                             b'high' + ESC + b'Y' + b' ' + ESC + b'Z' + ESC + b'=' + ESC + b'>'),
        'vt52-split-address': seed(SAYVT52, ESC + b'\x00Y\x00(\x00(\x00here', bottom=10, right=40),
    }
    for name, data in seeds.items():
        write('terminal', name, data)


def script_seeds():
    seeds = {
        'values-and-operators': """* every kind of value and operator
n = 12.5 * 2 - 3 / 4 + -1
t = 'single' + "double" + [brackets]
? n, t, .T., .F., .NOT. .F., 1 < 2, 2 <= 2, 3 > 4, 4 >= 4, 'ab' = 'a', 'ab' == 'a', 1 <> 2, 1 # 1
?? DATE() + 1, DATE() - DATE(), TIME(), SECONDS() > 0
x = (1 + 2) * (3 - (4 / (5 + 6)))   && a comment after a statement
? x
""",
        'control-flow': """i = 0
DO WHILE i < 10
   i = i + 1
   IF i = 3
      LOOP
   ELSE
      IF i > 7
         EXIT
      ENDIF
   ENDIF
   ?? STR(i, 3)
ENDDO
IF .T. .AND. (.F. .OR. .T.)
   ? 'both'
ENDIF
QUIT 3
""",
        'arrays': """DIMENSION a(5), b(2)
a(1) = 'first'
a = 0
a(5) = a(1) + 1
? a(5), a, LEN(STR(a(2)))
DIMENSION a(7)
? a(7)
b(3) = 1
""",
        'builtins': """? CHR(65), ASC('A'), ASC(''), LEN('four'), STR(3.14159, 8, 3), STR(-0.001), STR(1e20, 5)
? VAL('  -12.5e3'), VAL('x'), VAL('.5'), LTRIM('  a  '), RTRIM('  a  '), ALLTRIM('  a  ')
? SUBSTR('hello', 2, 3), SUBSTR('hello', 9), UPPER('MiXeD'), LOWER('MiXeD'), INKEY(), INKEY(0.5)
? FILE('no/such/file'), CHR(256)
""",
        'utf8-and-cp437': """s = 'Grüße ─ ═ ╔╗ π ∑ €'
? s, LEN(s), ASC(SUBSTR(s, 3, 1))
? 'Unbekannt: ✓'
""",
        'runtime-errors': """x = 1
? x + 'text'
""",
        'undefined-variable': """? nothing + 1
""",
        'library-call-without-library': """r = PLOPENCOM(0, 4096, 4096, 0)
= PLRXSTRING(0, @line, 80)
""",
        'syntax-error-position': """x = 'unterminated
""",
        'incomplete-block': """DO WHILE .T.
   IF x
""",
        'else-without-if': """ELSE
""",
        'deep-expression': 'x = ' + '(' * 50 + '1' + ')' * 50 + '\n' + '? ' + ' + '.join(['x'] * 40) + '\n',
        'quit-bad-status': 'QUIT 300\n',
        'endless-loop': 'DO WHILE .T.\nENDDO\n',
        'growing-text': "x = 'ab'\nDO WHILE LEN(x) > 0\n   x = x + x\nENDDO\n",
        'for-and-case': """s = 0
FOR i = 10 TO 1 STEP -2.5
   DO CASE
   CASE i > 8
      LOOP
   CASE MOD(INT(i), 2) = 0
      s = s + i
   OTHERWISE
      EXIT
   ENDCASE
NEXT i
? s, i, PLCTIMEDOUT, KEY_ESC
FOR j = 1 TO 3 STEP 0
ENDFOR
""",
        'procedures': """PARAMETERS first
? fact(5), PCOUNT()
n = 1
DO bump WITH @n, 2
? n
DO nowhere
FUNCTION fact
PARAMETERS k
IF k <= 1
   RETURN 1
ENDIF
RETURN k * fact(k - 1)
ENDFUNC
PROCEDURE bump
PARAMETERS target, by
LOCAL kept
target = target + by
RETURN
""",
        'more-builtins': """? REPLICATE('ab', 3), SPACE(2), PADR('a', 3, '*'), PADL('a', 3), AT('b', 'abc')
? STRTRAN('a-b', '-', '+'), LEFT('abc', 2), RIGHT('abc', 2), ROUND(2.345, 2), ROUND(1250, -2)
? ABS(-1), MAX(1, 2), MIN('a', 'b'), DTOC(CTOD('02/29/2024')), DOW(DATE()), GETENV('HOME')
? CTOD('13/45/99')
""",
    }
    for name, text in seeds.items():
        write('script', name + '.prg', text.encode('utf-8'))


def main():
    xymodem_seeds()
    zmodem_seeds()
    frames_seeds()
    terminal_seeds()
    script_seeds()


if __name__ == '__main__':
    sys.exit(main())
