// Every allowed set and method tried, measured and compared.
#include "dither/best_picture.h"

#include <cstring>

namespace {

float score(const Likeness &likeness) { return likeness.colourDifference - kStructureWorth * likeness.structure; }

// Takes the colour difference of the newest candidate and, unless that lies
// beyond the tolerance of the lowest so far (which can then only fall), its
// structure measure.
void measureNewest(PictureWorkspace &work)
{
    Trials &trials = work.trials;
    Candidate &c = trials.candidates[trials.count - 1];
    const float difference =
        measureColourDifference(work.reference, work.seen, c.screen, c.choice.colourSet, work.planes);
    c.choice.likeness = {difference, 0};
    if (trials.count == 1 || difference < trials.lowest)
        trials.lowest = difference;
    c.measured = difference <= (1 + kColourTolerance) * trials.lowest;
    if (c.measured)
        c.choice.likeness.structure = measureStructure(work.seen, work.planes);
}

Candidate &newCandidate(Trials &trials, unsigned colourSet, DitherMethod method, float lightnessWeight)
{
    Candidate &c = trials.candidates[trials.count++];
    c.choice = {colourSet, method, lightnessWeight, {}};
    return c;
}

// The search at each weight, each going on from the last one's screen.
void trySearch(PictureWorkspace &work)
{
    for (unsigned w = 0; w < kSearchWeights; w++) {
        Candidate &c = newCandidate(work.trials, work.dither.matching.colourSet, DitherMethod::search,
                                    kSearchLightnessWeights[w]);
        if (w == 0)
            matchScreen(work.reference, work.dither, DitherMethod::search, kSearchLightnessWeights[w], c.screen);
        else
            continueSearch(work.reference, work.dither, kSearchLightnessWeights[w], c.screen);
        measureNewest(work);
    }
}

// Makes and measures the screens of every allowed choice, the search first
// (it tends to the lowest colour difference, which spares the structure
// measure of more of the others).
void makeCandidates(PictureWorkspace &work, const PictureOptions &allowed)
{
    seeReference(work.reference, work.seen, work.planes.across);
    Trials &trials = work.trials;
    trials.count = 0;
    for (unsigned colourSet = 0; colourSet < kColourSets; colourSet++) {
        if (!allowed.colourSets[colourSet])
            continue;
        prepareSetMatching(work.reference, colourSet, work.dither.matching);
        if (allowed.methods[static_cast<unsigned>(DitherMethod::search)])
            trySearch(work);
        for (unsigned m = 0; m < kDitherMethods; m++) {
            const DitherMethod method = static_cast<DitherMethod>(m);
            if (!allowed.methods[m] || method == DitherMethod::search)
                continue;
            Candidate &c = newCandidate(trials, colourSet, method, 0);
            matchScreen(work.reference, work.dither, method, 0, c.screen);
            measureNewest(work);
        }
    }
}

} // namespace

PictureChoice chooseBestPicture(PictureWorkspace &work, const PictureOptions &allowed, uint8_t screen[kScreenBytes])
{
    makeCandidates(work, allowed);
    const Trials &trials = work.trials;
    // The best score among those within the tolerance of the lowest colour
    // difference (the one with the lowest is among them).
    const float limit = (1 + kColourTolerance) * trials.lowest;
    const Candidate *best = nullptr;
    for (unsigned i = 0; i < trials.count; i++) {
        const Candidate &c = trials.candidates[i];
        if (!c.measured || c.choice.likeness.colourDifference > limit)
            continue;
        if (best == nullptr || score(c.choice.likeness) < score(best->choice.likeness))
            best = &c;
    }
    if (best == nullptr) // cannot happen: the lowest is within the limit
        best = &trials.candidates[0];
    std::memcpy(screen, best->screen, kScreenBytes);
    return best->choice;
}

// Without -d, -p tries no dithering and the search: the search starts from
// the ordered pattern and keeps only changes that bring the screen closer,
// and on every picture measured it came out ahead of ordered and diffuse, so
// trying those as well would only cost time.
PictureOptions allowedChoices(const PictureRequest &request)
{
    PictureOptions allowed{};
    for (unsigned set = 0; set < kColourSets; set++)
        allowed.colourSets[set] = !request.colourSetGiven || request.colourSet == set;
    for (unsigned m = 0; m < kDitherMethods; m++) {
        const DitherMethod method = static_cast<DitherMethod>(m);
        allowed.methods[m] = request.ditherGiven ? method == request.dither
                                                 : method == DitherMethod::none || method == DitherMethod::search;
    }
    return allowed;
}

PictureChoice makeRequestedScreen(PictureWorkspace &work, const PictureRequest &request,
                                  uint8_t screen[kScreenBytes])
{
    const unsigned colourSet = request.colourSetGiven ? request.colourSet : 0;
    const DitherMethod method = request.ditherGiven ? request.dither : DitherMethod::none;
    if (request.bestPicture)
        return chooseBestPicture(work, allowedChoices(request), screen);
    if (method == DitherMethod::search) {
        // The search's lightness weight is chosen by the two measures, as -p
        // chooses it.
        PictureOptions only{};
        only.colourSets[colourSet] = true;
        only.methods[static_cast<unsigned>(method)] = true;
        return chooseBestPicture(work, only, screen);
    }
    ditherScreen(work.reference, colourSet, method, work.dither, screen);
    return {colourSet, method, 0, {}};
}
