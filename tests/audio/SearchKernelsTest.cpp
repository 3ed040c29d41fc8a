// The search encoder's kernels: the portable form follows the literal decoder and encoder, and
// the SIMD form gives the portable form's numbers to the bit on every target this machine runs.

#include "audio/SearchKernels.h"
#include "AudioTestSupport.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <utility>

namespace audiotest {
namespace {

constexpr std::size_t Lanes = TSearchKernels::Lanes;
constexpr int Offsets = TSearchKernels::Offsets;

// Beam states and a sample to expand them against: random ones, with the ends of the predictor,
// the step index and the sample among them.
struct TStates {
    std::vector<int32_t> Predictor;
    std::vector<int32_t> Index;
    int32_t Sample = 0;
};

// Three draws in four give a value uniform over the range; the fourth picks one of the ends.
TStates MakeStates(std::size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t predictorEnds[] = {-32768, -32767, 0, 32766, 32767};
    const int32_t indexEnds[] = {0, 1, 44, 87, 88};
    const int32_t sampleEnds[] = {-32768, 32767, 0, 5};
    TStates s;
    for (std::size_t i = 0; i < count; ++i) {
        s.Predictor.push_back(rng() % 4 ? int32_t(rng() % 65536) - 32768
                                        : predictorEnds[rng() % 5]);
        s.Index.push_back(rng() % 4 ? int32_t(rng() % 89) : indexEnds[rng() % 5]);
    }
    // For seeds divisible by 3 the sample is an end. Seed 3 gives 5, seed 6 gives 0, seed 9 gives
    // 32767 and seed 12 gives -32768.
    s.Sample = seed % 3 ? int32_t(rng() % 65536) - 32768 : sampleEnds[seed % 4];
    return s;
}

// What a kernel's expansion wrote: everything for the admitted candidates.
struct TExpansion {
    std::vector<int32_t> Level;
    std::vector<uint32_t> Admitted;
    std::vector<int32_t> Predictor, Index;
    std::vector<uint32_t> Error, Key;
};

// Candidate slots are laid out as offset × stride + state. The admitted list gets Lanes spare
// entries beyond the Offsets × stride slots and is then cut to the count Expand returns. Only
// admitted slots are gathered, so values in unwritten slots never reach a comparison.
TExpansion Expand(const TSearchKernels& kernels, const TStates& s, const std::vector<uint32_t>& low,
                  const std::vector<uint32_t>& high, std::size_t stride) {
    const std::size_t states = s.Predictor.size();
    // The level is written per state, not per candidate, so it is copied whole.
    std::vector<int32_t> level(states), predictor(Offsets * stride), index(Offsets * stride);
    std::vector<uint32_t> error(Offsets * stride), key(Offsets * stride);
    std::vector<uint32_t> admitted(Offsets * stride + Lanes);
    const TRawCandidates raw{stride,       level.data(), predictor.data(),
                             index.data(), error.data(), key.data()};
    admitted.resize(kernels.Expand(s.Sample, s.Predictor.data(), s.Index.data(), low.data(),
                                   high.data(), states, raw, admitted.data()));
    TExpansion out{level, admitted, {}, {}, {}, {}};
    for (uint32_t n : admitted) {
        out.Predictor.push_back(predictor[n]);
        out.Index.push_back(index[n]);
        out.Error.push_back(error[n]);
        out.Key.push_back(key[n]);
    }
    return out;
}

// The code at reconstruction level l (0..15): 15..8, then 0..7.
uint8_t CodeAtLevel(int l) {
    // This maps level 0 to code 15, level 7 to code 8, level 8 to code 0 and level 15 to code 7.
    return static_cast<uint8_t>(l < 8 ? 15 - l : l - 8);
}

// The literal encoder's code and the literal decoder's state after a code, from a given state.
uint8_t GreedyCode(int32_t predictor, int32_t index, int32_t sample) {
    // The encoder is placed in the given state, so the code is greedy from there and not from
    // zero.
    LiteralImaCodec codec;
    codec.EncPredictor = predictor;
    codec.EncStepIndex = index;
    return codec.Encode(static_cast<int16_t>(sample));
}

// The returned codec is read for DecPredictor and DecStepIndex after the one code.
LiteralImaCodec DecodedFrom(int32_t predictor, int32_t index, uint8_t code) {
    LiteralImaCodec codec;
    codec.DecPredictor = predictor;
    codec.DecStepIndex = index;
    codec.Decode(code);
    return codec;
}

TEST(SearchKernelsTest, ExpansionFollowsTheDecoder) {
    const TSearchKernels& portable = *FindSearchKernels(TSearchKernel::Portable);
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const TStates s = MakeStates(3 * Lanes, seed);
        // Bounds from 0 to AdmitAll admit every candidate whose level lies in 0..15. That makes
        // the admitted order fully checkable. The stride of 32 must be at least the number of
        // states.
        const std::vector<uint32_t> none(s.Predictor.size(), 0);
        const std::vector<uint32_t> all(s.Predictor.size(), TSearchKernels::AdmitAll);
        const TExpansion e = Expand(portable, s, none, all, 32);
        // Every level that exists, block by block, in each block by offset, then by state.
        std::size_t next = 0;
        for (std::size_t block = 0; block < s.Predictor.size(); block += Lanes) {
            for (int o = 0; o < Offsets; ++o) {
                for (std::size_t i = block; i < block + Lanes; ++i) {
                    const uint8_t greedy = GreedyCode(s.Predictor[i], s.Index[i], s.Sample);
                    // The level a kernel records for a state is the one holding the literal
                    // encoder's greedy code.
                    ASSERT_EQ(CodeAtLevel(e.Level[i]), greedy) << i;
                    const int l = e.Level[i] + TSearchKernels::LevelOffset(o);
                    // Levels pushed past either end are not candidates, and next is not advanced
                    // for them.
                    if (l < 0 || l > 15)
                        continue;
                    ASSERT_LT(next, e.Admitted.size());
                    // Admitted slots come in the order block, then offset, then state, each at o ×
                    // 32 + i.
                    EXPECT_EQ(e.Admitted[next], o * 32 + i);
                    const LiteralImaCodec after =
                        DecodedFrom(s.Predictor[i], s.Index[i], CodeAtLevel(l));
                    EXPECT_EQ(e.Predictor[next], after.DecPredictor) << i << " level " << l;
                    EXPECT_EQ(e.Index[next], after.DecStepIndex) << i << " level " << l;
                    // The difference is squared in 64 bits. The largest, 65535² = 4294836225,
                    // still fits the 32-bit error field.
                    const int64_t diff = int64_t(s.Sample) - after.DecPredictor;
                    EXPECT_EQ(e.Error[next], uint64_t(diff * diff));
                    EXPECT_EQ(e.Key[next], MergeKey(after.DecPredictor, after.DecStepIndex));
                    ++next;
                }
            }
        }
        // The kernel admits nothing beyond the candidates listed above.
        EXPECT_EQ(next, e.Admitted.size());
    }
}

TEST(SearchKernelsTest, BucketsAreStepOver96ToStepOver48) {
    for (int32_t index = 0; index < 89; ++index) {
        // The bucket is 2 to the power BucketShift(index). For instance, a step of 1000 would need
        // a bucket of 16, since 1000/16 = 62 lies in [48, 96) while 1000/8 = 125 does not.
        const int32_t bucket = int32_t{1} << BucketShift(index);
        const int32_t step = ImaStepSizeTable[std::size_t(index)];
        EXPECT_LT(step / bucket, 96) << index;
        if (bucket > 1) {
            EXPECT_GE(step / bucket, 48) << index;
        }
    }
}

// The look ahead written out: the least, over the five levels around the greedy one at the
// first sample, of that code's weighted squared error and the literal encoder's after it.
int64_t LiteralRank(int32_t predictor, int32_t index, int64_t cost, const int32_t* ahead,
                    int aheadCount) {
    const auto squared = [](int64_t e) { return e * e; };
    // With no look ahead, least stays 0 and the loop is skipped, so the rank is just the shifted
    // cost.
    int64_t least = aheadCount > 0 ? std::numeric_limits<int64_t>::max() : 0;
    const uint8_t code = aheadCount > 0 ? GreedyCode(predictor, index, ahead[0]) : 0;
    // This inverts CodeAtLevel: code 15 gives level 0, and code 0 gives level 8.
    const int greedyLevel = code & 8 ? 15 - code : code + 8;
    for (int l = greedyLevel - TSearchKernels::AheadEachSide;
         l <= greedyLevel + TSearchKernels::AheadEachSide && aheadCount > 0; ++l) {
        // Neighbouring levels outside 0..15 do not exist and are skipped.
        if (l < 0 || l > 15)
            continue;
        const LiteralImaCodec first = DecodedFrom(predictor, index, CodeAtLevel(l));
        int64_t sum = TSearchKernels::AheadWeight[0] * squared(ahead[0] - first.DecPredictor);
        LiteralImaCodec codec;
        // The following samples are encoded greedily from the state that this first code leaves.
        codec.EncPredictor = first.DecPredictor;
        codec.EncStepIndex = first.DecStepIndex;
        for (int k = 1; k < aheadCount; ++k) {
            codec.Encode(static_cast<int16_t>(ahead[k]));
            sum += TSearchKernels::AheadWeight[std::size_t(k)] *
                   squared(ahead[k] - codec.EncPredictor);
        }
        least = std::min(least, sum);
    }
    // The path cost, shifted up by CostShift, is added to the best weighted look-ahead error.
    return (cost << TSearchKernels::CostShift) + least;
}

struct TRankInput {
    std::vector<int32_t> Predictor, Index; // raw candidates
    // For each ranked candidate t, Origin[t] gives the raw candidate n whose predictor and index
    // it uses.
    std::vector<uint32_t> Origin;
    std::vector<int64_t> Cost;
    int32_t Ahead[TSearchKernels::Ahead] = {};
};

TRankInput MakeRankInput(std::size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    const TStates s = MakeStates(count, seed);
    TRankInput in{s.Predictor, s.Index, {}, {}, {}};
    // Origin and Cost run Lanes entries past count, so ranges reaching beyond count, as in the
    // later test, stay inside the arrays.
    for (std::size_t t = 0; t < count + Lanes; ++t) {
        in.Origin.push_back(uint32_t(rng() % count));
        // Odd seeds draw costs below 1000; even seeds draw costs up to about 4·10⁹.
        in.Cost.push_back(int64_t(rng() % (seed % 2 ? 1000u : 4000000000u)));
    }
    for (int32_t& a : in.Ahead)
        a = seed % 5 == 0 ? ((rng() % 2) ? 32767 : -32768) : int32_t(rng() % 65536) - 32768;
    return in;
}

std::vector<int64_t> Ranks(const TSearchKernels& kernels, const TRankInput& in, int aheadCount,
                           std::size_t begin, std::size_t end) {
    // The -1 fill and the Lanes spare entries surround the range. Only [begin, end) is returned
    // and compared.
    std::vector<int64_t> rank(in.Origin.size() + Lanes, -1);
    kernels.Rank(in.Ahead, aheadCount, in.Predictor.data(), in.Index.data(), in.Origin.data(),
                 in.Cost.data(), rank.data(), begin, end);
    return {rank.begin() + std::ptrdiff_t(begin), rank.begin() + std::ptrdiff_t(end)};
}

TEST(SearchKernelsTest, RankIsTheLookAheadsLeastError) {
    const TSearchKernels& portable = *FindSearchKernels(TSearchKernel::Portable);
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        const TRankInput in = MakeRankInput(40, seed);
        for (int aheadCount = 0; aheadCount <= TSearchKernels::Ahead; ++aheadCount) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", ahead " << aheadCount);
            // The range 3..37 is not aligned to either end of the 40 candidates.
            const std::vector<int64_t> rank = Ranks(portable, in, aheadCount, 3, 37);
            for (std::size_t t = 3; t < 37; ++t) {
                const uint32_t n = in.Origin[t];
                ASSERT_EQ(rank[t - 3], LiteralRank(in.Predictor[n], in.Index[n], in.Cost[t],
                                                   in.Ahead, aheadCount))
                    << t;
            }
        }
    }
}

// The SIMD form on each target this build has and this machine runs, forced in turn; the best
// target again afterwards.
class TEachSimdTarget {
public:
    // The constructor collects the targets. The destructor forces target 0 so later tests get the
    // default choice back.
    TEachSimdTarget() : FTargets(SimdSearchTargets()) {}
    ~TEachSimdTarget() { ForceSimdSearchTarget(0); }
    const std::vector<int64_t>& Targets() const { return FTargets; }
    const TSearchKernels& Force(int64_t target) const {
        // Forcing a target changes what FindSearchKernels(Simd) returns for every later caller
        // until the next force.
        ForceSimdSearchTarget(target);
        return *FindSearchKernels(TSearchKernel::Simd);
    }

private:
    std::vector<int64_t> FTargets;
};

TEST(SearchKernelsTest, SimdFormIsBuiltForEveryTargetTheProcessorRuns) {
    const TEachSimdTarget each;
    std::vector<std::string> names;
    for (int64_t target : each.Targets()) {
        const TSearchKernels& simd = each.Force(target);
        // Each forced target must report itself, or the comparisons below would rerun one target.
        EXPECT_EQ(simd.Target, target);
        names.push_back(SearchKernelName(simd));
    }
    SCOPED_TRACE(testing::PrintToString(names));
    ASSERT_FALSE(names.empty());
#if defined(__x86_64__)
    // Each level of the x86 processors this one stands for, as Highway names them.
    const std::pair<const char*, bool> levels[] = {
        {"AVX2", __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                     __builtin_cpu_supports("fma")},
        {"SSE4", __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("aes") &&
                     __builtin_cpu_supports("pclmul")},
        {"SSSE3", __builtin_cpu_supports("ssse3")}};
    // Each x86 level must appear exactly once when the processor has all of its features, and not
    // at all otherwise.
    for (const auto& [name, runs] : levels)
        EXPECT_EQ(std::count(names.begin(), names.end(), std::string(name)), runs ? 1 : 0) << name;
    // And the fallback for any other: Highway's emulation, or where the compiler cannot build
    // that, one lane.
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("EMU128")) +
                  std::count(names.begin(), names.end(), std::string("SCALAR")),
              1);
#elif defined(__wasm_simd128__)
    EXPECT_EQ(names, std::vector<std::string>{"WASM"});
#endif
    // Best is the best target with vectors.
    ForceSimdSearchTarget(0);
    // The targets come best first. Best must select that first target, or target 0 when the first
    // is only the fallback.
    EXPECT_EQ(FindSearchKernels(TSearchKernel::Best)->Target,
              names.front() == "EMU128" || names.front() == "SCALAR" ? 0 : each.Targets().front());
}

TEST(SearchKernelsTest, EveryFormGivesThePortableNumbers) {
    const TSearchKernels& portable = *FindSearchKernels(TSearchKernel::Portable);
    const TEachSimdTarget each;
    for (int64_t target : each.Targets()) {
        const TSearchKernels& simd = each.Force(target);
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << "target " << SearchKernelName(simd) << ", seed " << seed);
            std::mt19937 rng(seed);
            // The state count varies from one to four multiples of Lanes.
            const TStates s = MakeStates(Lanes * (1 + seed % 4), seed);
            // Admission ranges from none to all, as the bound widens.
            std::vector<uint32_t> low(s.Predictor.size()), high(s.Predictor.size());
            for (std::size_t i = 0; i < low.size(); ++i) {
                // When seed % 3 is 0, a is a full 32-bit draw; otherwise it is below 3,000,000.
                const uint32_t a = seed % 3 ? rng() % 3000000 : rng();
                // Every seventh seed makes b AdmitAll.
                const uint32_t b = seed % 7 ? rng() % 3000000 : TSearchKernels::AdmitAll;
                // Odd seeds start the range at 0. Even seeds start it at the smaller draw, so some
                // states admit nothing.
                low[i] = seed % 2 ? 0 : std::min(a, b);
                high[i] = std::min(std::max(a, b), TSearchKernels::AdmitAll);
            }
            // The stride as tight as the encoder makes it, and wider.
            for (std::size_t stride : {std::bit_ceil(s.Predictor.size()), std::size_t{64}}) {
                const TExpansion want = Expand(portable, s, low, high, stride);
                const TExpansion got = Expand(simd, s, low, high, stride);
                EXPECT_EQ(got.Level, want.Level);
                EXPECT_EQ(got.Admitted, want.Admitted);
                EXPECT_EQ(got.Predictor, want.Predictor);
                EXPECT_EQ(got.Index, want.Index);
                EXPECT_EQ(got.Error, want.Error);
                EXPECT_EQ(got.Key, want.Key);
            }

            const TRankInput in = MakeRankInput(50, seed);
            const std::size_t begin = seed % 9;
            // The range is never empty. Seed 40, for example, gives begin 4 and end 45.
            const std::size_t end = begin + 1 + seed % 45;
            for (int aheadCount : {0, 1, 2, TSearchKernels::Ahead})
                EXPECT_EQ(Ranks(simd, in, aheadCount, begin, end),
                          Ranks(portable, in, aheadCount, begin, end))
                    << "ahead " << aheadCount;
        }
    }
}

} // namespace
} // namespace audiotest
