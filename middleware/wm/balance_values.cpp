// The process groups and inertias of the singleton definitions, in the order the balancer tries them.
#include "balancer.h"

#include <cstdlib>

namespace {

int compare_ints(int a, int b) { return (a > b) - (a < b); }

// The distinct values of key over defs, which are sorted by it: every value that differs from the one
// before it, the first always.
int distinct_values(const singleton_def *defs, int count, int singleton_def::*key, int **values, int *nvalues)
{
    *values = nullptr;
    *nvalues = 0;
    int n = 0;
    for (int i = 0; i < count; i++)
        if (i == 0 || defs[i].*key != defs[i - 1].*key)
            n++;
    if (n == 0)
        return 0;
    int *list = static_cast<int *>(malloc(sizeof(int) * static_cast<size_t>(n)));
    if (list == nullptr)
        return -1;
    int k = 0;
    for (int i = 0; i < count; i++)
        if (i == 0 || defs[i].*key != defs[i - 1].*key)
            list[k++] = defs[i].*key;
    *values = list;
    *nvalues = n;
    return 0;
}

} // namespace

int singleton_group_compar(const void *a, const void *b)
{
    return compare_ints(static_cast<const singleton_def *>(a)->group, static_cast<const singleton_def *>(b)->group);
}

int singleton_inertia_compar(const void *a, const void *b)
{
    return compare_ints(static_cast<const singleton_def *>(a)->inertia,
                        static_cast<const singleton_def *>(b)->inertia);
}

void sort_by_group(singleton_def *defs, int count)
{
    if (count > 1)
        qsort(defs, static_cast<size_t>(count), sizeof *defs, singleton_group_compar);
}

void sort_by_inertia(singleton_def *defs, int count)
{
    if (count > 1)
        qsort(defs, static_cast<size_t>(count), sizeof *defs, singleton_inertia_compar);
}

int get_groups(singleton_def *defs, int count, int **values, int *nvalues)
{
    sort_by_group(defs, count);
    return distinct_values(defs, count, &singleton_def::group, values, nvalues);
}

int get_inertias(singleton_def *defs, int count, int **values, int *nvalues)
{
    sort_by_inertia(defs, count);
    return distinct_values(defs, count, &singleton_def::inertia, values, nvalues);
}
