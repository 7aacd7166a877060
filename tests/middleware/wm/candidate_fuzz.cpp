// Fuzz target for the rebalancing decision: node loads built from the input, their effective loads for a
// group, and the local candidate. Every candidate must shrink the load difference to some node that could
// take it; no input may overflow (UBSan). Remote managers always run and have no failed starts, so every
// remote instance of the same component may take it (outside the sandbox the settings read as their defaults).
#include "balancer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int number()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = (v << 8) | byte();
        return static_cast<int>(v);
    }
    bool more() const { return pos_ < size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const int group = static_cast<int8_t>(in.byte());
    const int inertia = in.byte() % 3;
    const int nnodes = 1 + in.byte() % 4;
    std::vector<std::vector<singleton_instance>> instances(static_cast<size_t>(nnodes));
    for (auto &node : instances) {
        int n = in.byte() % 5;
        for (int k = 0; k < n && in.more(); k++) {
            singleton_instance s = {};
            snprintf(s.name, sizeof s.name, "s%d", in.byte() % 3);
            strcpy(s.collection_type, "t");
            strcpy(s.mount, "/m");
            uint8_t flags = in.byte();
            s.running = flags & 1;
            s.manager_running = 1;
            s.group = static_cast<int8_t>(in.byte());
            s.inertia = in.byte() % 3;
            s.load = (flags & 2) ? in.number() : static_cast<int8_t>(in.byte());
            node.push_back(s);
        }
    }
    std::vector<node_load> loads(static_cast<size_t>(nnodes));
    std::vector<std::string> ids;
    for (int n = 0; n < nnodes; n++)
        ids.push_back("n" + std::to_string(n));
    for (int n = 0; n < nnodes; n++) {
        loads[static_cast<size_t>(n)] = {ids[static_cast<size_t>(n)].data(), 0,
                                         static_cast<int>(instances[static_cast<size_t>(n)].size()),
                                         instances[static_cast<size_t>(n)].data()};
    }
    calculate_effective_load(loads.data(), nnodes, group);
    node_load *local = &loads[0];
    singleton_instance *c = find_eligible_balance_candidate(loads.data(), nnodes, local, group, inertia);
    if (c == nullptr)
        return 0;
    if (c < local->instances || c >= local->instances + local->count || c->group != group || c->inertia != inertia ||
        !c->running)
        abort();
    const long l = local->effective_load;
    bool shrinks = false;
    for (int n = 1; n < nnodes; n++) {
        const long r = loads[static_cast<size_t>(n)].effective_load;
        if (r >= l)
            continue;
        const long proposed = labs((l - c->load) - (r + c->load));
        bool accepts = false;
        for (int k = 0; k < loads[static_cast<size_t>(n)].count; k++)
            accepts = accepts || can_accept_rebalance(c, &loads[static_cast<size_t>(n)].instances[k]);
        shrinks = shrinks || (accepts && proposed < l - r);
    }
    if (!shrinks)
        abort();
    return 0;
}
