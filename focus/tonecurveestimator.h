#pragma once

#include "slantededge.h"
#include "tonecurve.h"

#include <deque>
#include <vector>

namespace focus {

// The camera's tone curve estimated from the live picture, without resting on printed greys:
// a symmetric blur (a lens out of focus, the pixels' square, a camera's sharpening) leaves an
// edge's profile point-symmetric about its middle in linear light, and a tone curve bends one
// side of it more than the other. The curve taken is the one under which the edges' profiles,
// linearised, are most nearly point-symmetric. Black ink and white paper need not be known:
// each profile brings its own dark and light sides.
//
// Each profile, linearised by a curve, is fitted by what a symmetric blur can give (a flat side
// each way and a rise of any point-symmetric shape about its 50 % point: error functions of
// seven widths about the one that fits best alone) and by what uneven light adds (a lamp to one
// side scales ink and paper alike, adding the profile times the distance). What the fit leaves,
// each bin weighed by its own noise after the curve (the pixels' noise is even in grey levels,
// and the curve's slope carries it over), is the asymmetry: about one per bin from noise alone
// under the right curve, the same for every curve, and more under a wrong one.
//
// A curve that darkens too much bends a profile far less visibly than one that darkens too
// little (with ink at 4 % of the paper's light, most of a power law's bend lies near black), so
// a single picture's few edges fix the exponent only roughly: the estimate pools many pictures.
// The exponent is found to about 0.05 from a few hundred edges with 1 to 2 grey levels of noise.
class ToneCurveEstimator
{
public:
    // Keeps the profiles of this many calls of add(); grey levels in video range (16 black,
    // 235 white, as a player hands on a camera's stream) or full range. Profiles darker than
    // video range's black show the picture is in full range after all.
    explicit ToneCurveEstimator(int pictures = 40, bool videoRange = true);

    // One picture's edge profiles, in the picture's own grey levels (SlantedEdge::measure
    // without a table); invalid ones are skipped. Costs about 2 ms per profile.
    void add(const std::vector<EdgeProfile> &profiles);
    // Edges enough to tell a curve from linear: until then the curve is linear.
    bool ready() const;
    ToneCurve curve() const { return m_curve; }
    int profiles() const;
    void clear();

    // The departure from point symmetry of profiles linearised by a curve, a sum of squares in
    // units of their noise; used, the profiles that could be judged.
    static double asymmetry(const std::vector<EdgeProfile> &profiles, const ToneCurve &curve,
                            int *used = nullptr);
    // The curve of least asymmetry for profiles: a power law of any exponent, or BT.709's curve
    // where that is clearly more symmetric.
    static ToneCurve fit(const std::vector<EdgeProfile> &profiles, bool videoRange = true);

private:
    struct Picture
    {
        std::vector<double> power; // summed asymmetry at each exponent of the grid
        double bt709 = 0;
        int profiles = 0;
    };
    static Picture judge(const std::vector<EdgeProfile> &profiles, bool videoRange);
    static ToneCurve choose(const std::vector<const Picture *> &pictures, bool videoRange);

    std::size_t m_pictures;
    bool m_videoRange;
    bool m_belowBlack = false; // a profile's level below video range's black was seen
    std::deque<Picture> m_history;
    ToneCurve m_curve;
};

} // namespace focus
