// Every allowed set and method and the text blocks tried, measured and
// compared.
#include "dither/best_picture.h"

#include <cstring>

namespace {

float score(const PictureChoice &choice)
{
    if (!choice.distant)
        return choice.likeness.colourDifference - kStructureWorth * choice.likeness.structure;
    float sum = 0;
    for (unsigned k = 0; k < kDistances; k++) {
        const Likeness &l = choice.distances[k];
        sum += kCiede2000Worth * l.ciede2000 - kStructureWeights[k] * kStructureWorth * l.structure;
    }
    return sum / kDistances;
}

// An earlier candidate whose screen is the newest one's, shown the same way
// (the same kind and colour set), or none.
const Candidate *sameScreenBefore(const Trials &trials)
{
    const Candidate &newest = trials.candidates[trials.count - 1];
    for (unsigned i = 0; i + 1 < trials.count; i++) {
        const Candidate &c = trials.candidates[i];
        if (c.choice.textBlocks == newest.choice.textBlocks &&
            (newest.choice.textBlocks || c.choice.colourSet == newest.choice.colourSet) &&
            std::memcmp(c.screen, newest.screen, kScreenBytes) == 0)
            return &c;
    }
    return nullptr;
}

// Takes the colour difference of the newest candidate and, unless that lies
// beyond the tolerance of the lowest so far (which can then only fall), its
// structure measure, and with atDistances both measures at every distance.
void measureNewest(PictureWorkspace &work, bool atDistances)
{
    Trials &trials = work.trials;
    Candidate &c = trials.candidates[trials.count - 1];
    if (const Candidate *same = sameScreenBefore(trials)) {
        // The same screen measures the same. Its colour difference is not
        // below the lowest so far (which counts the earlier one); when it
        // lies within the tolerance now, it did then too, and the earlier
        // one's structure measures were taken.
        const float difference = same->choice.likeness.colourDifference;
        c.measured = difference <= (1 + kColourTolerance) * trials.lowest;
        c.choice.likeness = {difference, 0, 0};
        if (c.measured) {
            c.choice.likeness.structure = same->choice.likeness.structure;
            c.choice.likeness.ciede2000 = same->choice.likeness.ciede2000;
            c.choice.distant = same->choice.distant;
            std::memcpy(c.choice.distances, same->choice.distances, sizeof c.choice.distances);
        }
        return;
    }
    float difference;
    if (c.choice.textBlocks) {
        showTextScreen(c.screen, work.reference.area, work.planes.shown);
        difference = measureShownDifference(work.seen, kUnitsDown, work.planes);
    } else {
        difference = measureColourDifference(work.reference, work.seen, c.screen, c.choice.colourSet, work.planes);
    }
    c.choice.likeness = {difference, 0, 0};
    if (trials.count == 1 || difference < trials.lowest)
        trials.lowest = difference;
    c.measured = difference <= (1 + kColourTolerance) * trials.lowest;
    if (c.measured) {
        c.choice.likeness.ciede2000 = measureCiede2000(work.seen, work.planes);
        c.choice.likeness.structure = measureStructure(work.seen, work.planes);
    }
    if (c.measured && atDistances) {
        // The colour difference blurred the planes it was shown in.
        if (c.choice.textBlocks)
            showTextScreen(c.screen, work.reference.area, work.planes.shown);
        else
            showGraphicsScreen(work.reference, c.screen, c.choice.colourSet, work.planes.shown);
        measureAtDistances(work.distant, work.planes, c.choice.distances, &c.choice.likeness);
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

// The search at each weight, each going on from the last one's screen: at
// the weights of CIEDE2000's metric when the choice is judged at every
// distance, else at CIELAB's.
void trySearch(PictureWorkspace &work, bool atDistances)
{
    const float *weights = atDistances ? kPictureSearchWeights : kSearchLightnessWeights;
    for (unsigned w = 0; w < kSearchWeights; w++) {
        Candidate &c =
            newCandidate(work.trials, work.dither.matching.colourSet, DitherMethod::search, weights[w]);
        if (w == 0)
            matchScreen(work.reference, work.dither, DitherMethod::search, weights[w], c.screen);
        else
            continueSearch(work.reference, work.dither, weights[w], c.screen);
        measureNewest(work, atDistances);
    }
}

// The text screen at each of its weights, each going on from the last.
void tryTextBlocks(PictureWorkspace &work, bool atDistances)
{
    startTextBlocks(work.reference, work.text);
    for (unsigned w = 0; w < kTextWeights; w++) {
        Candidate &c = newCandidate(work.trials, 0, DitherMethod::search, kTextLightnessWeights[w]);
        c.choice.textBlocks = true;
        std::memset(c.screen, 0, kScreenBytes);
        searchTextBlocks(work.text, kTextLightnessWeights[w], c.screen);
        measureNewest(work, atDistances);
    }
}

// Makes and measures the screens of every allowed choice, the search first
// (it tends to the lowest colour difference, which spares the structure
// measure of more of the others).
void makeCandidates(PictureWorkspace &work, const PictureOptions &allowed, bool atDistances)
{
    seeReference(work.reference, work.seen, work.planes.across);
    if (atDistances)
        seeReferenceAtDistances(work.reference, work.distant, work.planes.across);
    Trials &trials = work.trials;
    trials.count = 0;
    for (unsigned colourSet = 0; colourSet < kColourSets; colourSet++) {
        if (!allowed.colourSets[colourSet])
            continue;
        prepareSetMatching(work.reference, colourSet, work.dither.matching,
                           atDistances ? ColourMetric::ciede2000 : ColourMetric::cielab);
        if (allowed.methods[static_cast<unsigned>(DitherMethod::search)])
            trySearch(work, atDistances);
        for (unsigned m = 0; m < kDitherMethods; m++) {
            const DitherMethod method = static_cast<DitherMethod>(m);
            if (!allowed.methods[m] || method == DitherMethod::search)
                continue;
            Candidate &c = newCandidate(trials, colourSet, method, 0);
            matchScreen(work.reference, work.dither, method, 0, c.screen);
            measureNewest(work, atDistances);
        }
    }
    if (allowed.textBlocks)
        tryTextBlocks(work, atDistances);
}

} // namespace

PictureChoice chooseBestPicture(PictureWorkspace &work, const PictureOptions &allowed, bool atDistances,
                                uint8_t screen[kScreenBytes])
{
    makeCandidates(work, allowed, atDistances);
    const Trials &trials = work.trials;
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
    // -c or -d fix something of the graphics screen: the text blocks are
    // tried only when neither is given.
    allowed.textBlocks = !request.colourSetGiven && !request.ditherGiven;
    if (request.textBlocks) {
        allowed = PictureOptions{};
        allowed.textBlocks = true;
    }
    return allowed;
}

PictureChoice makeRequestedScreen(PictureWorkspace &work, const PictureRequest &request,
                                  uint8_t screen[kScreenBytes])
{
    const unsigned colourSet = request.colourSetGiven ? request.colourSet : 0;
    const DitherMethod method = request.ditherGiven ? request.dither : DitherMethod::none;
    // -t alone: the text search's weight is chosen by the measures, as -p
    // chooses it.
    if (request.bestPicture || request.textBlocks)
        return chooseBestPicture(work, allowedChoices(request), true, screen);
    if (method == DitherMethod::search) {
        // The search's lightness weight is chosen by the two measures, as -p
        // chooses it.
        PictureOptions only{};
        only.colourSets[colourSet] = true;
        only.methods[static_cast<unsigned>(method)] = true;
        return chooseBestPicture(work, only, false, screen);
    }
    ditherScreen(work.reference, colourSet, method, work.dither, screen);
    PictureChoice made{};
    made.colourSet = colourSet, made.method = method;
    return made;
}
