// Every allowed set and method and the text blocks tried, measured and
// compared.
#include "dither/best_picture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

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

constexpr unsigned kMaxThreads = kColourSets + 2 > kMeasuringThreads ? kColourSets + 2 : kMeasuringThreads;

// A thread that runs run, or none (not joinable) when the system cannot
// start one. std::thread says so by an exception: caught here, so that
// none goes further. A build without threads (WebAssembly without its
// thread support) starts none: there std::thread would abort.
template <typename Run>
std::thread startThread(const Run &run)
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    (void)run;
    return std::thread();
#else
    try {
        return std::thread(run);
    } catch (const std::system_error &) {
        return std::thread();
    }
#endif
}

// Jobs shared out among threads: job(index, thread) is called once for each
// index 0 .. jobs - 1, on threads 0 .. threads - 1 (0 the caller's, at most
// kMaxThreads), each thread taking the next index not yet taken until none
// is left. A thread that cannot be started leaves its jobs to the others. A
// job's result must not depend on the thread that runs it (only on what the
// thread lends it to work in), so what comes out does not depend on how the
// jobs fell.
template <typename Job>
void runJobs(unsigned jobs, unsigned threads, const Job &job)
{
    std::atomic<unsigned> next{0};
    const auto takeJobs = [&](unsigned thread) {
        for (unsigned index; (index = next.fetch_add(1)) < jobs;)
            job(index, thread);
    };
    std::thread helpers[kMaxThreads];
    for (unsigned t = 1; t < std::min({threads, jobs, kMaxThreads}); t++)
        helpers[t] = startThread([&takeJobs, t] { takeJobs(t); });
    takeJobs(0);
    for (std::thread &helper : helpers)
        if (helper.joinable())
            helper.join();
}

// An earlier candidate whose screen is candidate i's, shown the same way
// (the same kind and colour set), or none.
const Candidate *sameScreenBefore(const Trials &trials, unsigned i)
{
    const Candidate &newest = trials.candidates[i];
    for (unsigned j = 0; j < i; j++) {
        const Candidate &c = trials.candidates[j];
        if (c.choice.textBlocks == newest.choice.textBlocks &&
            (newest.choice.textBlocks || c.choice.colourSet == newest.choice.colourSet) &&
            std::memcmp(c.screen, newest.screen, kScreenBytes) == 0)
            return &c;
    }
    return nullptr;
}

Candidate &newCandidate(Trials &trials, unsigned colourSet, DitherMethod method, float lightnessWeight)
{
    Candidate &c = trials.candidates[trials.count++];
    c.choice = PictureChoice{};
    c.choice.colourSet = colourSet, c.choice.method = method, c.choice.lightnessWeight = lightnessWeight;
    return c;
}

// The making's jobs: a set's screens, the text blocks' screens, or the
// reference as seen. Each writes only its own part of the workspace (its
// set's DitherWork, the TextBlockWork, the seen references with the
// making's plane of rows) and the screens of its own candidates.
enum class MakingKind { setScreens, textScreens, seeing };

struct MakingJob {
    MakingKind kind;
    unsigned colourSet;      // setScreens
    unsigned firstCandidate; // setScreens, textScreens
};

constexpr unsigned kMakingJobs = kColourSets + 2;

// The search's lightness weights: those of CIEDE2000's metric when the
// choice is judged at every distance, else CIELAB's.
const float *searchWeights(bool atDistances)
{
    return atDistances ? kPictureSearchWeights : kSearchLightnessWeights;
}

// A set's screens: the search at each weight, each going on from the last
// one's screen (by CIEDE2000's metric when the choice is judged at every
// distance, else by CIELAB's), then every other method allowed.
void makeSetScreens(PictureWorkspace &work, ScreenMaking &making, const PictureOptions &allowed, bool atDistances,
                    const MakingJob &job)
{
    DitherWork &dither = making.dither[job.colourSet];
    Candidate *c = &work.trials.candidates[job.firstCandidate];
    prepareSetMatching(work.reference, job.colourSet, dither.matching,
                       atDistances ? ColourMetric::ciede2000 : ColourMetric::cielab);
    const float *weights = searchWeights(atDistances);
    if (allowed.methods[static_cast<unsigned>(DitherMethod::search)])
        for (unsigned w = 0; w < kSearchWeights; w++, c++) {
            if (w == 0)
                matchScreen(work.reference, dither, DitherMethod::search, weights[w], c->screen);
            else
                continueSearch(work.reference, dither, weights[w], c->screen);
        }
    for (unsigned m = 0; m < kDitherMethods; m++) {
        const DitherMethod method = static_cast<DitherMethod>(m);
        if (allowed.methods[m] && method != DitherMethod::search)
            matchScreen(work.reference, dither, method, 0, (c++)->screen);
    }
}

// The text screen at each of its weights, each going on from the last.
void makeTextScreens(PictureWorkspace &work, TextBlockWork &text, const MakingJob &job)
{
    startTextBlocks(work.reference, text);
    for (unsigned w = 0; w < kTextWeights; w++) {
        uint8_t *screen = work.trials.candidates[job.firstCandidate + w].screen;
        std::memset(screen, 0, kScreenBytes);
        searchTextBlocks(text, kTextLightnessWeights[w], screen);
    }
}

void runMakingJob(PictureWorkspace &work, ScreenMaking &making, const PictureOptions &allowed, bool atDistances,
                  const MakingJob &job)
{
    switch (job.kind) {
    case MakingKind::setScreens:
        makeSetScreens(work, making, allowed, atDistances, job);
        break;
    case MakingKind::textScreens:
        makeTextScreens(work, making.text, job);
        break;
    case MakingKind::seeing:
        seeReference(work.reference, work.seen, making.across);
        if (atDistances)
            seeReferenceAtDistances(work.reference, work.distant, making.across);
        break;
    }
}

// The measuring's jobs: the colour difference of a candidate, or its
// measures at one distance (at kBlurSigma: the colour difference again, for
// the planes it leaves, then the CIEDE2000 difference and the structure
// measure from them).
struct MeasuringJob {
    unsigned candidate;
    unsigned distance; // an index of kDistanceSigmas
};

constexpr unsigned kBlurSigmaDistance = [] {
    unsigned k = 0;
    while (k + 1 < kDistances && kDistanceSigmas[k] != kBlurSigma)
        k++;
    return k;
}();
static_assert(kDistanceSigmas[kBlurSigmaDistance] == kBlurSigma, "the measures at sigma 1.5 are among the distances");

// The colour difference of candidate c at kBlurSigma, leaving its lightness
// as seen in planes for the structure measure.
float colourDifferenceOf(const PictureWorkspace &work, const Candidate &c, LikenessPlanes &planes)
{
    if (c.choice.textBlocks) {
        showTextScreen(c.screen, work.reference.area, planes.shown);
        return measureShownDifference(work.seen, kUnitsDown, planes);
    }
    return measureColourDifference(work.reference, work.seen, c.screen, c.choice.colourSet, planes);
}

void runMeasuringJob(PictureWorkspace &work, LikenessPlanes &planes, bool differenceOnly, const MeasuringJob &job)
{
    Candidate &c = work.trials.candidates[job.candidate];
    if (differenceOnly) {
        c.choice.likeness.colourDifference = colourDifferenceOf(work, c, planes);
        return;
    }
    if (job.distance == kBlurSigmaDistance) {
        const float difference = colourDifferenceOf(work, c, planes);
        c.choice.likeness.ciede2000 = measureCiede2000(work.seen, planes);
        c.choice.likeness.structure = measureStructure(work.seen, planes);
        c.choice.distances[job.distance] = {difference, c.choice.likeness.structure, c.choice.likeness.ciede2000};
        return;
    }
    if (c.choice.textBlocks)
        showTextScreen(c.screen, work.reference.area, planes.shown);
    else
        showGraphicsScreen(work.reference, c.screen, c.choice.colourSet, planes.shown);
    measureAtDistance(work.distant, planes, job.distance, c.choice.distances[job.distance]);
}

// Measures every candidate: the colour difference of each screen (a screen
// made twice measures the same), then, for those whose colour difference
// lies within the tolerance of the lowest one before them in the order
// made, the structure measure, and with atDistances both measures at every
// distance. (Within the tolerance of the lowest of all means within that of
// the lowest before: every candidate that can be chosen is measured.)
void measureCandidates(PictureWorkspace &work, bool atDistances)
{
    Trials &trials = work.trials;
    ScreenMeasuring &measuring = measuringPhase(work);
    MeasuringJob jobs[kMaxCandidates * kDistances];
    unsigned count = 0;
    bool differenceOnly = true;
    const auto measure = [&](unsigned index, unsigned thread) {
        runMeasuringJob(work, measuring.planes[thread], differenceOnly, jobs[index]);
    };
    const Candidate *same[kMaxCandidates];
    for (unsigned i = 0; i < trials.count; i++) {
        same[i] = sameScreenBefore(trials, i);
        if (same[i] == nullptr)
            jobs[count++] = {i, kBlurSigmaDistance};
    }
    runJobs(count, kMeasuringThreads, measure);

    differenceOnly = false;
    count = 0;
    for (unsigned i = 0; i < trials.count; i++) {
        Candidate &c = trials.candidates[i];
        if (same[i] != nullptr) {
            // Not below the lowest so far, which counts the earlier one.
            c.choice.likeness.colourDifference = same[i]->choice.likeness.colourDifference;
        } else if (i == 0 || c.choice.likeness.colourDifference < trials.lowest) {
            trials.lowest = c.choice.likeness.colourDifference;
        }
        c.measured = c.choice.likeness.colourDifference <= (1 + kColourTolerance) * trials.lowest;
        if (!c.measured || same[i] != nullptr)
            continue;
        c.choice.distant = atDistances;
        for (unsigned k = 0; k < kDistances; k++)
            if (atDistances || k == kBlurSigmaDistance)
                jobs[count++] = {i, k};
    }
    runJobs(count, kMeasuringThreads, measure);

    // A screen made twice: when it lies within the tolerance now, it did
    // when it was first made too, and its measures were taken then.
    for (unsigned i = 0; i < trials.count; i++) {
        Candidate &c = trials.candidates[i];
        if (same[i] == nullptr || !c.measured)
            continue;
        c.choice.likeness.structure = same[i]->choice.likeness.structure;
        c.choice.likeness.ciede2000 = same[i]->choice.likeness.ciede2000;
        c.choice.distant = same[i]->choice.distant;
        std::memcpy(c.choice.distances, same[i]->choice.distances, sizeof c.choice.distances);
    }
}

// Makes the screens of every allowed choice (each set's search first: it
// tends to the lowest colour difference, which spares the structure
// measure of more of the others; then its other methods; then the text
// blocks), and measures them in that order.
void makeCandidates(PictureWorkspace &work, const PictureOptions &allowed, bool atDistances)
{
    Trials &trials = work.trials;
    trials.count = 0;
    MakingJob jobs[kMakingJobs];
    unsigned count = 0;
    for (unsigned colourSet = 0; colourSet < kColourSets; colourSet++) {
        if (!allowed.colourSets[colourSet])
            continue;
        jobs[count++] = {MakingKind::setScreens, colourSet, trials.count};
        if (allowed.methods[static_cast<unsigned>(DitherMethod::search)])
            for (unsigned w = 0; w < kSearchWeights; w++)
                newCandidate(trials, colourSet, DitherMethod::search, searchWeights(atDistances)[w]);
        for (unsigned m = 0; m < kDitherMethods; m++) {
            const DitherMethod method = static_cast<DitherMethod>(m);
            if (allowed.methods[m] && method != DitherMethod::search)
                newCandidate(trials, colourSet, method, 0);
        }
    }
    if (allowed.textBlocks) {
        jobs[count++] = {MakingKind::textScreens, 0, trials.count};
        for (unsigned w = 0; w < kTextWeights; w++)
            newCandidate(trials, 0, DitherMethod::search, kTextLightnessWeights[w]).choice.textBlocks = true;
    }
    jobs[count++] = {MakingKind::seeing, 0, 0};
    ScreenMaking &making = makingPhase(work);
    runJobs(count, count, [&](unsigned index, unsigned) { runMakingJob(work, making, allowed, atDistances, jobs[index]); });
    measureCandidates(work, atDistances);
}

// The chosen search screen c searched on with its set's fidelity, and
// measured again as it was.
void searchWithFidelity(PictureWorkspace &work, Candidate &c, bool atDistances)
{
    DitherWork &dither = makingPhase(work).dither[c.choice.colourSet];
    startSetMatching(work.reference, c.choice.colourSet, dither.matching,
                     atDistances ? ColourMetric::ciede2000 : ColourMetric::cielab);
    // The rows' mixes on every measuring thread, in bands.
    const uint32_t height = work.reference.area.height;
    runJobs(kMeasuringThreads, kMeasuringThreads, [&](unsigned band, unsigned) {
        matchSetRows(work.reference, dither.matching, height * band / kMeasuringThreads,
                     height * (band + 1) / kMeasuringThreads);
    });
    searchOnFrom(dither, c.choice.lightnessWeight, kSearchFidelity[c.choice.colourSet], c.screen);
    ScreenMeasuring &measuring = measuringPhase(work);
    const unsigned index = static_cast<unsigned>(&c - work.trials.candidates);
    MeasuringJob jobs[kDistances];
    unsigned count = 0;
    for (unsigned k = 0; k < kDistances; k++)
        if (atDistances || k == kBlurSigmaDistance)
            jobs[count++] = {index, k};
    runJobs(count, kMeasuringThreads, [&](unsigned job, unsigned thread) {
        runMeasuringJob(work, measuring.planes[thread], false, jobs[job]);
    });
    c.choice.likeness.colourDifference = c.choice.distances[kBlurSigmaDistance].colourDifference;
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
    Candidate &chosen = work.trials.candidates[best - trials.candidates];
    if (!chosen.choice.textBlocks && chosen.choice.method == DitherMethod::search &&
        kSearchFidelity[chosen.choice.colourSet] > 0)
        searchWithFidelity(work, chosen, atDistances);
    std::memcpy(screen, chosen.screen, kScreenBytes);
    return chosen.choice;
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
    ditherScreen(work.reference, colourSet, method, makingPhase(work).dither[colourSet], screen, kSearchLightnessWeights[0],
                 &work.toned);
    PictureChoice made{};
    made.colourSet = colourSet, made.method = method;
    return made;
}
