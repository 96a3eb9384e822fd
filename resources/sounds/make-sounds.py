#!/usr/bin/env python3
"""Writes the interface sounds as short 16-bit mono PCM wave files beside this script.

Every sound is a few soft sine partials under a smooth envelope, so nothing clicks at its ends.
The output is deterministic: running the script again gives the same bytes.
Usage: resources/sounds/make-sounds.py
"""
import math
import os
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))


def envelope(t, length, attack, decay):
    """Linear attack, then an exponential decay, faded to zero over the last 5 ms."""
    if t < attack:
        a = t / attack
    else:
        a = math.exp(-(t - attack) / decay)
    tail = length - t
    if tail < 0.005:
        a *= max(tail, 0.0) / 0.005
    return a


def tone(length, partials, attack=0.003, decay=0.04, sweep=0.0, gain=0.28):
    """partials: (frequency in Hz, relative amplitude, start offset in s); sweep: Hz per second."""
    samples = []
    for i in range(int(length * RATE)):
        t = i / RATE
        v = 0.0
        for freq, amp, start in partials:
            if t < start:
                continue
            u = t - start
            f = freq + sweep * u / 2
            v += amp * envelope(u, length - start, attack, decay) * math.sin(2 * math.pi * f * u)
        samples.append(v * gain)
    return samples


SOUNDS = {
    # A list opens: a soft rising blip.
    "diClassesDropDownSound": tone(0.09, [(880, 0.7, 0), (1320, 0.3, 0)], decay=0.03, sweep=2400),
    # A value is taken: a short dry tick.
    "diClassesValueSound": tone(0.05, [(1760, 0.6, 0), (2640, 0.25, 0)], attack=0.001, decay=0.012),
    # A palette command runs: a muted click.
    "diClassesItemSound": tone(0.06, [(1175, 0.7, 0), (2350, 0.2, 0)], attack=0.001, decay=0.015),
    # An element is inserted: a two-partial chime.
    "diClassesElementSound": tone(0.22, [(1047, 0.6, 0), (1568, 0.4, 0.03)], decay=0.06),
    # Something is disabled or enabled: a low falling blip.
    "diClassesDisableSound": tone(0.12, [(523, 0.8, 0), (784, 0.2, 0)], decay=0.035, sweep=-1500),
    # A frame closes: a falling sweep.
    "diExpandButtonCollapseSound": tone(0.08, [(988, 0.7, 0), (1480, 0.2, 0)], decay=0.025, sweep=-3000),
    # A frame opens: a rising sweep.
    "diExpandButtonExpandSound": tone(0.08, [(740, 0.7, 0), (1110, 0.2, 0)], decay=0.025, sweep=3000),
    # An input is refused (the system beep of other platforms): a low, short double knock.
    "MessageBeep": tone(0.16, [(392, 0.7, 0), (294, 0.6, 0.07)], attack=0.002, decay=0.03),
    # A message reaches the log: two gentle notes.
    "diLogMessageSound": tone(0.28, [(660, 0.55, 0), (880, 0.45, 0.1)], decay=0.07),
}


def write(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = min(1.0, 0.5 / peak)  # never louder than half scale
    frames = b"".join(struct.pack("<h", int(round(s * scale * 32767))) for s in samples)
    with wave.open(os.path.join(HERE, name + ".wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == "__main__":
    for name, samples in SOUNDS.items():
        write(name, samples)
