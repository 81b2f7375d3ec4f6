#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

// Durations in microseconds, counted by a sound callback without locking or allocating and read
// by another thread. Bins are 5 us wide up to 20 ms; the last bin holds everything longer.
class ZBTimingHistogram {
public:
    static constexpr int kBinMicros = 5;
    static constexpr int kBins = 4000;

    // The counts since the last take: quantiles come from these.
    struct Window {
        std::array<uint32_t, kBins> counts{};
        uint64_t total = 0;
        int64_t longest = 0;   // microseconds

        // Upper edge of the bin that holds quantile q (0..1); 0 for an empty window.
        double quantile(double q) const
        {
            if (total == 0)
                return 0.0;
            const uint64_t wanted = std::max<uint64_t>(1, uint64_t(q * double(total) + 0.5));
            uint64_t seen = 0;
            for (int bin = 0; bin < kBins; ++bin) {
                seen += counts[size_t(bin)];
                if (seen >= wanted)
                    return bin == kBins - 1 ? double(longest) : double((bin + 1) * kBinMicros);
            }
            return double(longest);
        }
    };

    // Callback thread.
    void add(int64_t micros)
    {
        if (micros < 0)
            micros = 0;
        const int bin = int(std::min<int64_t>(micros / kBinMicros, kBins - 1));
        bins[size_t(bin)].fetch_add(1, std::memory_order_relaxed);
        if (micros > longest.load(std::memory_order_relaxed))
            longest.store(micros, std::memory_order_relaxed);
    }

    // One reader thread: what was added since its previous take.
    void take(Window& window)
    {
        window.total = 0;
        for (int bin = 0; bin < kBins; ++bin) {
            const uint32_t now = bins[size_t(bin)].load(std::memory_order_relaxed);
            window.counts[size_t(bin)] = now - taken[size_t(bin)];
            taken[size_t(bin)] = now;
            window.total += window.counts[size_t(bin)];
        }
        window.longest = longest.exchange(0, std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<uint32_t>, kBins> bins{};
    std::array<uint32_t, kBins> taken{};   // reader only
    std::atomic<int64_t> longest{0};
};
