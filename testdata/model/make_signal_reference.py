#!/usr/bin/python3
"""Reference stimulus signals for the model tests (signal_reference.txt).

Lines "frequencies N": how many frequencies 1.0, 1.1, ... (step added in double while f <= 4.0).
Lines "input k re im": numpy.fft.fft of the 512 samples sum_f 54.136 sin(2 p 3.1415926 f 500/4000),
p = 1 .. 512. Lines "virtual p value": the 4000-sample virtual signal: the sines of amplitude
20 log10(506.99) as float32, lifted by |min(1000, smallest)|, numpy.convolve with the kernel
(float32 taps + 0.0249), first 4000 values as float32, scaled by 5 / (largest + 1e-6).
"""
import numpy as np

HRF = [-0.0022, -0.0249, 0.0193, 0.123, 0.1913, 0.2116, 0.1954, 0.1536, 0.1025, 0.0575, 0.0257, 0.0065, -0.0047,
       -0.0119, -0.0171, -0.0205, -0.0217, -0.0205, -0.0174, -0.0132, -0.0089, -0.0054, -0.0029, -0.0014, -0.0006,
       -0.0002, -0.0001]


def frequencies():
    fs, f = [], 1.0
    while f <= 4.0:
        fs.append(f)
        f += 0.1
    return fs


def sines(count, amplitude):
    rate = float(np.float32(500.0)) / float(np.float32(4000.0))
    p = np.arange(1, count + 1, dtype=np.float64)
    total = np.zeros(count)
    for f in frequencies():
        total += amplitude * np.sin(2.0 * p * 3.1415926 * f * rate)
    return total


def main():
    lines = ["frequencies %d" % len(frequencies())]
    spectrum = np.fft.fft(sines(512, 54.136))
    lines += ["input %d %.17g %.17g" % (k, spectrum[k].real, spectrum[k].imag) for k in range(512)]
    x = sines(4000, 20.0 * np.log10(506.99)).astype(np.float32)
    m = np.float32(min(1000.0, float(x.min())))
    x = (x + abs(m)).astype(np.float32)
    h = (np.array(HRF, dtype=np.float32) + np.float32(0.0249)).astype(np.float32)
    y = np.convolve(x.astype(np.float64), h.astype(np.float64))[:4000].astype(np.float32)
    largest = max(0.0, float(y.max()))
    y = (5.0 * y.astype(np.float64) / (largest + 1e-6)).astype(np.float32)
    lines += ["virtual %d %.9g" % (p, v) for p, v in enumerate(y)]
    with open("signal_reference.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
