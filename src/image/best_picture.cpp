// Every allowed set and method tried, measured and compared.
#include "image/best_picture.h"

#include <cstring>

namespace {

constexpr unsigned kMaxCandidates = kMaxPictureTrials;

struct Candidate {
    PictureChoice choice;
    bool measured; // both measures taken; else it cannot be chosen
    uint8_t screen[kScreenBytes];
};

float score(const PictureChoice &choice)
{
    if (!choice.distant)
        return choice.likeness.colourDifference - kStructureWorth * choice.likeness.structure;
    float sum = 0;
    for (const Likeness &l : choice.distances)
        sum += l.colourDifference - kStructureWorth * l.structure;
    return sum / kDistances;
}

// The candidates made so far, and the lowest colour difference among them.
struct Trials {
    Candidate candidates[kMaxCandidates];
    unsigned count;
    float lowest;
};

// Takes the colour difference of the newest candidate and, unless that lies
// beyond the tolerance of the lowest so far (which can then only fall), its
// structure measure.
void measureNewest(const ScreenReference &reference, const SeenReference &seen, Trials &trials, PictureWork *work)
{
    static ViewPlane lightness;
    Candidate &c = trials.candidates[trials.count - 1];
    float difference;
    if (c.choice.textBlocks) {
        showTextScreen(c.screen, reference.area, work->shown);
        difference = measureShownDifference(seen, work->shown, kUnitsDown, lightness);
    } else {
        difference = measureColourDifference(reference, seen, c.screen, c.choice.colourSet, lightness);
    }
    c.choice.likeness = {difference, 0};
    if (trials.count == 1 || difference < trials.lowest)
        trials.lowest = difference;
    c.measured = difference <= (1 + kColourTolerance) * trials.lowest;
    if (c.measured)
        c.choice.likeness.structure = measureStructure(seen, lightness);
    if (c.measured && work != nullptr) {
        if (c.choice.textBlocks)
            showTextScreen(c.screen, reference.area, work->shown);
        else
            showGraphicsScreen(reference, c.screen, c.choice.colourSet, work->shown);
        measureAtDistances(work->distant, work->shown, c.choice.distances, &c.choice.likeness);
        c.choice.distant = true;
    }
}

Candidate &newCandidate(Trials &trials, unsigned colourSet, DitherMethod method, float lightnessWeight)
{
    Candidate &c = trials.candidates[trials.count++];
    c.choice = PictureChoice{};
    c.choice.colourSet = colourSet, c.choice.method = method, c.choice.lightnessWeight = lightnessWeight;
    return c;
}

// The text screen at each of its weights, each going on from the last.
void tryTextBlocks(const ScreenReference &reference, const SeenReference &seen, PictureWork &work, Trials &trials)
{
    startTextBlocks(reference, work.text);
    for (unsigned w = 0; w < kTextWeights; w++) {
        Candidate &c = newCandidate(trials, 0, DitherMethod::search, kTextLightnessWeights[w]);
        c.choice.textBlocks = true;
        std::memset(c.screen, 0, kScreenBytes);
        searchTextBlocks(work.text, kTextLightnessWeights[w], c.screen);
        measureNewest(reference, seen, trials, &work);
    }
}

// The search at each weight, each going on from the last one's screen.
void trySearch(const ScreenReference &reference, const SeenReference &seen, const SetMatching &matching,
               Trials &trials, PictureWork *work)
{
    for (unsigned w = 0; w < kSearchWeights; w++) {
        Candidate &c = newCandidate(trials, matching.colourSet, DitherMethod::search, kSearchLightnessWeights[w]);
        if (w == 0)
            matchScreen(reference, matching, DitherMethod::search, kSearchLightnessWeights[w], c.screen);
        else
            continueSearch(reference, kSearchLightnessWeights[w], c.screen);
        measureNewest(reference, seen, trials, work);
    }
}

// Makes and measures the screens of every allowed choice, the search first
// (it tends to the lowest colour difference, which spares the structure
// measure of more of the others).
void makeCandidates(const ScreenReference &reference, const PictureOptions &allowed, PictureWork *work,
                    Trials &trials)
{
    static SeenReference seen;
    seeReference(reference, seen);
    if (work != nullptr)
        seeReferenceAtDistances(reference, work->distant);
    static SetMatching matching;
    trials.count = 0;
    for (unsigned colourSet = 0; colourSet < kColourSets; colourSet++) {
        if (!allowed.colourSets[colourSet])
            continue;
        prepareSetMatching(reference, colourSet, matching);
        if (allowed.methods[static_cast<unsigned>(DitherMethod::search)])
            trySearch(reference, seen, matching, trials, work);
        for (unsigned m = 0; m < kDitherMethods; m++) {
            const DitherMethod method = static_cast<DitherMethod>(m);
            if (!allowed.methods[m] || method == DitherMethod::search)
                continue;
            Candidate &c = newCandidate(trials, colourSet, method, 0);
            matchScreen(reference, matching, method, 0, c.screen);
            measureNewest(reference, seen, trials, work);
        }
    }
    if (allowed.textBlocks && work != nullptr)
        tryTextBlocks(reference, seen, *work, trials);
}

} // namespace

PictureChoice chooseBestPicture(const ScreenReference &reference, const PictureOptions &allowed,
                                uint8_t screen[kScreenBytes], PictureWork *work, PictureTrials *tried)
{
    static Trials trials;
    makeCandidates(reference, allowed, work, trials);
    if (tried != nullptr) {
        tried->count = trials.count;
        for (unsigned i = 0; i < trials.count; i++) {
            tried->choices[i] = trials.candidates[i].choice;
            tried->measured[i] = trials.candidates[i].measured;
        }
    }
    // The best score among those within the tolerance of the lowest colour
    // difference (the one with the lowest is among them).
    const float limit = (1 + kColourTolerance) * trials.lowest;
    const Candidate *best = nullptr;
    for (unsigned i = 0; i < trials.count; i++) {
        const Candidate &c = trials.candidates[i];
        if (!c.measured || c.choice.likeness.colourDifference > limit)
            continue;
        if (best == nullptr || score(c.choice) < score(best->choice))
            best = &c;
    }
    if (best == nullptr) // cannot happen: the lowest is within the limit
        best = &trials.candidates[0];
    std::memcpy(screen, best->screen, kScreenBytes);
    return best->choice;
}
