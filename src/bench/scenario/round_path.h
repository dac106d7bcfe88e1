#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// The rounds of the repeat blocks around a step, outermost first, as messages name them:
// "round 2 of 3, round 1 of 4". The steps of a round share its blocks' rounds, and a copy
// takes no more than a pointer, so that a step deep inside blocks costs no more than one
// outside them until its rounds are written out.
class RoundPath {
public:
    RoundPath() = default;
    // The rounds of outer and, inside its blocks, one more block in its round of rounds.
    RoundPath(const RoundPath& outer, std::int64_t round, std::int64_t rounds);
    RoundPath(const RoundPath& other);
    RoundPath(RoundPath&& other) noexcept;
    RoundPath& operator=(const RoundPath& other);
    RoundPath& operator=(RoundPath&& other) noexcept;
    ~RoundPath();

    bool empty() const { return node_ == nullptr; }
    // "round 2 of 3, round 1 of 4"; "" outside any block.
    std::string text() const;
    // The same rounds of the same number of blocks.
    bool operator==(const RoundPath& other) const;

private:
    struct Node {
        std::int64_t round;
        std::int64_t rounds;
        Node* outer;
        std::size_t users;
    };
    // One user less; a node that nobody uses goes, and with it its share of those outside,
    // in a loop rather than by recursion, however many blocks deep.
    static void release(Node* node);

    Node* node_ = nullptr;
};

}  // namespace bench
