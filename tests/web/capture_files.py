"""The native capture's files read back as the web build's run states them: each frame's
SHA-1 (size, palette, pixels) or RGB, the chip writes at their VGM sample positions, the WAV's
samples."""
import hashlib
import struct
import wave
import zlib
from pathlib import Path


def _unpack_table(depth: int):
    """Each packed byte as its pixels' indices, one byte each."""
    per_byte, mask = 8 // depth, (1 << depth) - 1
    return [bytes((b >> (8 - depth * (i + 1))) & mask for i in range(per_byte)) for b in range(256)]


def decode_png(path: Path):
    """(width, height, palette RGB bytes, one index byte a pixel) of a palette PNG written
    without filters (the capture's)."""
    data = path.read_bytes()
    at, idat, palette = 8, b"", b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert colour_type == 3, f"{path}: not a palette PNG"
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    unpacked = _unpack_table(depth)
    indices = bytearray()
    for y in range(height):
        row = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        assert row[0] == 0, f"{path}: a filtered row"
        indices += b"".join(map(unpacked.__getitem__, row[1:]))[:width]
    return width, height, palette, bytes(indices)


def png_frame_hash(path: Path) -> str:
    """SHA-1 of "WxH:", the palette's RGB bytes and the indices, as emulated_run.js states it."""
    width, height, palette, indices = decode_png(path)
    h = hashlib.sha1(f"{width}x{height}:".encode())
    h.update(palette)
    h.update(indices)
    return h.hexdigest()


def png_rgb(path: Path):
    """(width, height, RGB bytes) of a capture frame."""
    width, height, palette, indices = decode_png(path)
    colours = [palette[3 * i:3 * i + 3] for i in range(len(palette) // 3)]
    return width, height, b"".join(map(colours.__getitem__, indices))


def vgm_writes(path: Path):
    """(sample position at 44.1 kHz, register, value) for each YM3812 write of a VGM file."""
    data = path.read_bytes()
    offset = struct.unpack("<I", data[0x34:0x38])[0]
    at = 0x34 + offset if offset else 0x40
    position, writes = 0, []
    while at < len(data):
        op = data[at]
        if op == 0x5A:
            writes.append((position, data[at + 1], data[at + 2]))
            at += 3
        elif op == 0x61:
            position += struct.unpack("<H", data[at + 1:at + 3])[0]
            at += 3
        elif op == 0x62:
            position += 735
            at += 1
        elif op == 0x63:
            position += 882
            at += 1
        elif 0x70 <= op <= 0x7F:
            position += (op & 15) + 1
            at += 1
        elif op == 0x66:
            break
        else:
            raise ValueError(f"{path}: VGM command {op:#x} at {at}")
    return writes


def wav_samples(path: Path) -> bytes:
    with wave.open(str(path), "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 48000)
        return w.readframes(w.getnframes())
