// Every allowed set and method tried, measured and compared.
#include "image/best_picture.h"

#include <cstring>

namespace {

// At most 2 sets x (3 methods + the search's weights).
constexpr unsigned kMaxCandidates = kColourSets * (kDitherMethods - 1 + kSearchWeights);

struct Candidate {
    PictureChoice choice;
    uint8_t screen[kScreenBytes];
};

float score(const Likeness &likeness) { return likeness.colourDifference - kStructureWorth * likeness.structure; }

// Makes and measures the screens of every allowed choice; returns how many.
unsigned makeCandidates(const ScreenReference &reference, const PictureOptions &allowed, Candidate *candidates)
{
    static SeenReference seen;
    seeReference(reference, seen);
    unsigned count = 0;
    for (unsigned colourSet = 0; colourSet < kColourSets; colourSet++) {
        if (!allowed.colourSets[colourSet])
            continue;
        for (unsigned m = 0; m < kDitherMethods; m++) {
            if (!allowed.methods[m])
                continue;
            const DitherMethod method = static_cast<DitherMethod>(m);
            const unsigned weights = method == DitherMethod::search ? kSearchWeights : 1;
            for (unsigned w = 0; w < weights; w++) {
                Candidate &c = candidates[count++];
                c.choice = {colourSet, method, kSearchLightnessWeights[w], {}};
                ditherScreen(reference, colourSet, method, c.screen, kSearchLightnessWeights[w]);
                c.choice.likeness = measureLikeness(reference, seen, c.screen, colourSet);
            }
        }
    }
    return count;
}

} // namespace

PictureChoice chooseBestPicture(const ScreenReference &reference, const PictureOptions &allowed,
                                uint8_t screen[kScreenBytes])
{
    static Candidate candidates[kMaxCandidates];
    const unsigned count = makeCandidates(reference, allowed, candidates);
    // The lowest colour difference first, then the best score within the
    // tolerance of it.
    const Candidate *best = &candidates[0];
    for (unsigned i = 1; i < count; i++)
        if (candidates[i].choice.likeness.colourDifference < best->choice.likeness.colourDifference)
            best = &candidates[i];
    const float limit = (1 + kColourTolerance) * best->choice.likeness.colourDifference;
    for (unsigned i = 0; i < count; i++) {
        const Likeness &likeness = candidates[i].choice.likeness;
        if (likeness.colourDifference <= limit && score(likeness) < score(best->choice.likeness))
            best = &candidates[i];
    }
    std::memcpy(screen, best->screen, kScreenBytes);
    return best->choice;
}
