"""panel_change() on a Dask frame by a reduction: no row leaves its partition.

A group found in one partition only is worked out there, as pandas would.
For the others, a period's figure needs only its last entry in the walk and,
for a group's first period, the group's first entry. So each partition cuts
those groups' rows into segments (a group's rows of one calendar month, or
year, in walk order) and keeps each segment's first and last entry; a task
for each of a few buckets of groups gathers these few rows, the library works
out the figures on that compact series, and each partition then puts its
segments' figures on its rows where they are. A month period that spans
years is warned of by the task that finds it: a partition's own groups in
its walk, the others in the reduction (on a worker, to the clients too)."""
import threading
from typing import Any, List, Tuple

import dask
import numpy as np
import pandas as pd

from . import _convert, _fast, _library, _panel, _results
from . import _walk as _walk_module
from ._calendar import LONGEST_MONTH, NO_VALUE

# The library's calendar range as Julian dates, [0, _END_JULIAN).
_END_JULIAN = 2147438262.0
# Dates whose month numbers (years) differ from both neighbours': one of them
# stands between two groups in the library's walk (see _figures).
_APART = {0: np.array([36540.0, 36571.0, 36600.0]),  # 15 January, February, March 2000
          1: np.array([36692.0, 37057.0, 37422.0])}  # 15 June 2000, 2001, 2002

_BUCKETS = 4

# A worker thread's buffers for the big arrays that a task needs only while
# it runs, there again for its next task: Dask's workers hand freed memory
# back to the system at once, so a new array is new pages, each a page fault
# when first written (a third of a partition's walk). Only on a distributed
# worker, whose threads run task after task; a user's own threads (the local
# schedulers) keep nothing. At most 64 MiB a thread, which Dask does not count.
_buffers = threading.local()
_KEPT_BYTES = 1 << 26


def _buffer(slot, n, dtype):
    """This thread's buffer of n items for slot; its contents are the last user's."""
    dtype = np.dtype(dtype)
    if getattr(_buffers, "kept", None) is None:
        _buffers.kept = {}
        _buffers.keeps = _walk_module.on_dask_worker()
    kept: dict = _buffers.kept
    if not _buffers.keeps:
        return np.empty(n, dtype=dtype)
    buffer = kept.get(slot)
    if buffer is not None and buffer.dtype == dtype and len(buffer) >= n:
        return buffer[:n]
    others = sum(b.nbytes for k, b in kept.items() if k != slot)
    if others + n * dtype.itemsize > _KEPT_BYTES:
        return np.empty(n, dtype=dtype)
    buffer = kept[slot] = np.empty(n, dtype=dtype)
    return buffer


def panel(frame, date, value, group, settings):
    """The figures of a Dask frame's rows: a lazy Series on its partitions and index."""
    token = dask.base.tokenize(frame, date, value, group, settings)
    # The groups found in more than one partition, in one task: only their
    # rows go into the reduction; every other group's rows are all in one
    # partition, which works out their figures on its own as pandas would.
    keys = frame.map_partitions(_keys_of, group, meta=frame._meta, enforce_metadata=False,
                                token="ombrisk-keys-" + token)
    shared = dask.delayed(_shared, pure=True)(*keys.to_delayed(optimize_graph=False),
                                             dask_key_name="ombrisk-shared-groups-" + token)
    # The groups in a few buckets, each reduced in a task of its own, so that
    # the work on the compact series is shared out among workers.
    buckets = max(1, min(_BUCKETS, frame.npartitions // 4))
    # Each partition's walk of those groups and its segments' first and last
    # entries, bucket by bucket, in one task; the walk stays with the rows.
    walks = frame.map_partitions(_walk, shared, date, value, group, settings, buckets, meta=frame._meta,
                                 enforce_metadata=False, token="ombrisk-walk-" + token)
    tables = []
    for k in range(buckets):
        # First when they can run: a worker busy with one bucket's table
        # would otherwise hold back the pieces of the others.
        with dask.annotate(priority=1):
            pieces = walks.map_partitions(_piece, k, meta=frame._meta, enforce_metadata=False,
                                          token="ombrisk-piece-%d-%s" % (k, token))
        tables.append(dask.delayed(_table, pure=True)(settings, group, shared, *pieces.to_delayed(optimize_graph=False),
                                                      dask_key_name="ombrisk-figures-%d-%s" % (k, token)))
    return frame.map_partitions(_place, walks, date, value, group, settings, *tables, align_dataframes=False,
                                meta=pd.Series(dtype=np.float64, name=value), token="ombrisk-place-" + token)


def _keys(part, group):
    return part[group] if group in part.columns else part.index


def _keys_of(part, group):
    """A partition's groups, each once, as a NumPy array."""
    uniques = _factorize(_keys(part, group), codes=False)[1]
    return uniques if isinstance(uniques, np.ndarray) else uniques.to_numpy()


def _factorize(keys, codes=True):
    """Each row's group code (-1 for none; in a buffer of this thread's, or
    None without codes) and the groups, as pd.factorize gives them; integers
    of a narrow range by a table instead of a hash (their groups then in
    ascending order), in a third of the time."""
    a = keys.to_numpy() if isinstance(keys.dtype, np.dtype) else None
    if a is not None and len(a) and (a.dtype.kind == "i" or (a.dtype.kind == "u" and a.itemsize < 8)):
        lo, hi = int(a.min()), int(a.max())
        if hi - lo < max(1 << 16, 4 * len(a)):
            at = np.subtract(a, lo, dtype=np.int64, out=_buffer("at", len(a), np.int64))
            present = np.zeros(hi - lo + 1, dtype=bool)
            present[at] = True
            uniques = (np.flatnonzero(present) + lo).astype(a.dtype)
            if not codes:
                return None, uniques
            table = np.cumsum(present, dtype=np.int64)
            table -= 1
            return np.take(table, at, out=_buffer("codes", len(a), np.int64)), uniques
    codes, uniques = pd.factorize(keys, sort=False)
    return codes.astype(np.int64, copy=False), uniques


def _shared(*keys):
    """The groups of more than one partition (each partition gave each of its own once)."""
    counts = pd.Series(np.concatenate(keys) if keys else np.empty(0)).value_counts(sort=False)
    return counts.index[counts.to_numpy() > 1].to_numpy()


def _piece(walk, bucket):
    return walk[1][bucket]


def _period_ids(serials, by_year):
    """Each serial's calendar month (year * 12 + month - 1) or year, by the
    library's own breakdown, step for step in the same double arithmetic
    (in place, in a few buffers: each temporary of this size is new memory)."""
    z = np.add(serials, 2415018.5)
    z += 0.5
    # The calendar's range; a value between its last day and the end truncates to the same day.
    np.fmin(np.fmax(z, 0.0, out=z), _END_JULIAN - 1.0, out=z)
    np.trunc(z, out=z)
    alpha = np.subtract(z, 1867216.25)
    alpha /= 36524.25
    np.trunc(alpha, out=alpha)
    t = np.divide(alpha, 4.0)
    np.trunc(t, out=t)
    a = np.add(alpha, 1.0, out=alpha)
    a -= t
    a += z
    np.copyto(a, z, where=z < 2299161.0)
    b = a
    b += 1524.0
    c = np.subtract(b, 122.1, out=t)
    c /= 365.25
    np.trunc(c, out=c)
    e = np.multiply(c, 365.25, out=z)
    np.trunc(e, out=e)
    np.subtract(b, e, out=e)
    e /= 30.6001
    np.trunc(e, out=e)
    month = e.astype(np.int64)
    month -= np.where(month < 14, 1, 13)
    c -= np.where(month > 2, 4716.0, 4715.0)
    year = c.astype(np.int64)
    if by_year:
        return year
    year *= 12
    year += month
    year -= 1
    return year


def _walk(part, shared, date, value, group, settings, buckets, partition_info=None):
    """The partition's rows of groups found in other partitions too, as
    walked: their groups one after the other, each in walk order (without
    NaN values, with skipna), cut into segments where the group or the
    library's period changes and, read in date order, where the year does
    (one month number across a whole-year gap is one period of the library's,
    but the gap may hold another partition's rows).

    Gives ((results, walk), pieces): the figures of the rows of groups the
    partition's alone (worked out here, while the reduction waits for other
    partitions), NaN elsewhere; walk None if there are no others, else (rows
    at each step, where each segment starts and the last ends, and each
    segment's bucket); pieces are each bucket's segments, in their order, as
    arrays: the group (its place among the shared), period (0 for the order
    given), first and last entry, and with the order given and months, the
    earliest and latest date and whether a period of the walk spans years."""
    by_year, end_only, reference, skipna, order = settings
    number = partition_info["number"] if partition_info else 0
    _convert.check_count(len(part))
    codes, uniques = _factorize(_keys(part, group))
    where = pd.Index(shared).get_indexer(uniques) if len(shared) else np.full(len(uniques), -1)
    alone = where < 0
    results = np.full(len(part), np.nan)
    if len(part) == 0:
        return (results, None), [None] * buckets
    rows = _convert.index_rows(pd.Index(part[date]), "frame[%r] (partition %d)" % (date, number))
    vals = _convert.values(part[value], "frame[%r] (partition %d)" % (value, number))
    dates = rows.dates()  # a bad date is named here by its place in the partition, not in a subset
    sort_key = _panel._sort_key(rows)
    if alone.any():
        mine = codes if alone.all() else np.where((codes >= 0) & alone[codes], codes, np.int64(-1))
        found = _alone_figures(mine, len(uniques), dates, vals, sort_key, settings, results)
        if found is not None:
            code, first, last, more = found
            _walk_module.warn_spans("the rows of %s %r in partition %d" % (group, uniques[code], number),
                                    first, last, " (and %d more groups with such periods there)" % more
                                    if more else "", 2)
    if alone.all():
        return (results, None), [None] * buckets
    walk_codes = np.where(alone[codes], np.int64(-1), codes) if alone.any() else codes
    if skipna and np.isnan(vals).any():
        walk_codes = np.where(np.isnan(vals), np.int64(-1), walk_codes)
    positions = _buffer("positions", len(part), np.int64)
    placed = _fast.group_order(walk_codes, sort_key if order == "sorted" else walk_codes, len(alone), positions)
    walked = positions[:placed]
    start = _buffer("start", placed, bool)
    start.fill(False)
    by_month_given = order == "given" and not by_year
    if placed:
        # The library finds its periods' starts in the walk; a group starts one too.
        start[np.frombuffer(_library.period_ends(by_year, dates, None, 0, None, walked,
                                              False)[2], dtype=np.int64)] = True
        group_codes = np.take(walk_codes, walked, out=_buffer("group codes", placed, np.int64))
        start[1:] |= group_codes[1:] != group_codes[:-1]
        if order == "sorted":
            # Segments across a whole-year gap: cut them where the year changes.
            # Only they run over more than a month (the range's ends aside).
            bounds = np.r_[np.flatnonzero(start), placed]
            cut = np.flatnonzero(dates[walked[bounds[1:] - 1]] - dates[walked[bounds[:-1]]] > LONGEST_MONTH)
            if cut.size:
                steps = np.concatenate([np.arange(bounds[k] + 1, bounds[k + 1]) for k in cut])
                each = _period_ids(dates[walked[steps]], by_year)
                start[steps[each != _period_ids(dates[walked[steps - 1]], by_year)]] = True
    bounds = np.r_[np.flatnonzero(start), placed]
    firsts, lasts = walked[bounds[:-1]], walked[bounds[1:] - 1]
    gid = where[codes[firsts]]
    seg_bucket = gid % buckets
    if order != "sorted":
        period = np.zeros(len(firsts), dtype=np.int64)
    else:
        period = _period_ids(dates[firsts], by_year)
    if by_month_given and len(firsts):
        # In the order given a segment may go to another year and back: its
        # earliest and latest dates, and whether a period of it spans years.
        walked_dates = dates[walked]
        low, high = np.minimum.reduceat(walked_dates, bounds[:-1]), np.maximum.reduceat(walked_dates, bounds[:-1])
        pairs = _walk_module.one_period_pairs(walked_dates, by_year)
        pairs = pairs[~start[pairs + 1]]  # within a segment
        spans = np.zeros(len(firsts), dtype=bool)
        spans[np.searchsorted(bounds, pairs, side="right") - 1] = True
    pieces = []
    for k in range(buckets):
        mine = np.flatnonzero(seg_bucket == k)
        f, l = firsts[mine], lasts[mine]
        # Narrow where they can be: these rows go to another worker.
        piece = {"group": gid[mine].astype(np.int32 if len(shared) < 2**31 else np.int64),
                 "period": period[mine].astype(np.int32)}
        for side, at in (("f", f), ("l", l)):
            piece[side + "_sort"] = sort_key[at]
            piece[side + "_date"] = dates[at]
            piece[side + "_value"] = vals[at]
        if end_only:
            piece["l_row"] = l
        if by_month_given:
            piece.update(low=low[mine], high=high[mine], spans=spans[mine])
        pieces.append(piece)
    rows_dtype = np.int32 if len(part) < 2**31 else np.int64
    return (results, (walked.astype(rows_dtype), bounds, seg_bucket)), pieces


def _alone_figures(codes, groups, dates, vals, sort_key, settings, results):
    """Into results, the figures of the rows with a code (>= 0), as the pandas
    path works them out: one library call on each group's walk. Gives the
    first month period that spans years, if any, as (its group's code, two
    of its dates a year or more apart, how many more groups have one)."""
    by_year, end_only, reference, skipna, order = settings
    n = len(codes)
    positions = _buffer("positions", n, np.int64)
    placed = _fast.group_order(codes, sort_key if order == "sorted" else codes, groups, positions)
    skip = skipna and bool(np.isnan(vals).any())
    if placed == n and not skip and bool((positions[1:] > positions[:-1]).all()):
        # Rows grouped and in walk order already (files of whole instruments,
        # sorted): the library writes onto them, without copies of the walk.
        w_codes, w_dates, w_vals, out = codes, dates, vals, results
    else:
        positions = positions[:placed]
        if skip:
            positions = positions[~np.isnan(vals[positions])]
        w_codes = codes[positions]
        w_dates, w_vals = np.ascontiguousarray(dates[positions]), np.ascontiguousarray(vals[positions])
        out = np.full(len(positions), np.nan) if end_only else np.empty(len(positions))
    bounds = np.flatnonzero(np.r_[True, w_codes[1:] != w_codes[:-1], True])
    for a, b in zip(bounds[:-1], bounds[1:]):
        # One call per group, so that no period runs from one group into the next.
        _library.call(w_dates[a:b], w_vals[a:b], out[a:b], by_year, end_only, reference)
    out[out == NO_VALUE] = np.nan
    if out is not results:
        results[positions] = out
    pairs = _walk_module.one_period_pairs(w_dates, by_year)
    pairs = pairs[w_codes[pairs] == w_codes[pairs + 1]]  # not from one group into the next
    if pairs.size == 0:
        return None
    k = pairs[0]
    return int(w_codes[k]), w_dates[k], w_dates[k + 1], len(np.unique(w_codes[pairs])) - 1


def _table(settings, group, shared, *pieces):
    """Each bucket's segments' figures and whether their last entry ends a
    period, in the order given (partition after partition), with where each
    partition's start."""
    by_year, end_only, reference, skipna, order = settings
    sizes = [0 if p is None else len(p["group"]) for p in pieces]
    offsets = np.r_[0, np.cumsum(sizes)]
    n = int(offsets[-1])
    if n == 0:
        return np.empty(0), np.zeros(0, dtype=bool) if end_only else None, offsets
    given = [p for p in pieces if p is not None]
    col = {k: np.concatenate([p[k] for p in given]) for k in given[0]}
    col["part"] = np.repeat(np.arange(len(pieces)), sizes)
    groups = np.ascontiguousarray(col["group"], dtype=np.int64)
    # The segments in walk order: by group, then by period (sorted) or as they
    # came, partition after partition (given).
    walked = np.empty(n, dtype=np.int64)
    _fast.group_order(groups, np.ascontiguousarray(col["period"], dtype=np.int64) if order == "sorted" else groups,
                      len(shared), walked)
    if order == "sorted":
        # A group's segments of one period from different partitions are one
        # stretch of its walk: from the first entry of the earliest to the last
        # of the latest, ties in date going to the earlier partition and row.
        g, p = groups[walked], col["period"][walked]
        starts = np.flatnonzero(np.r_[True, (g[1:] != g[:-1]) | (p[1:] != p[:-1])])
    else:
        starts = np.arange(n)
    count = len(starts)
    merged = np.empty(n, dtype=np.int64)
    lengths = np.diff(np.r_[starts, n])
    merged[walked] = np.repeat(np.arange(count), lengths)
    first, last = walked[starts], walked[np.r_[starts[1:], n] - 1]
    if count < n:
        # The earliest first entry and the latest last one; between equal
        # dates the one that came first, or last (partitions come in order).
        steps = np.arange(n)
        sides: List[Tuple[str, np.ndarray, Any, int]] = [("f", first, np.minimum, n), ("l", last, np.maximum, -1)]
        for side, pick, reduce, none in sides:
            key = col[side + "_sort"][walked]
            best = np.repeat(reduce.reduceat(key, starts), lengths)
            pick[:] = walked[reduce.reduceat(np.where(key == best, steps, none), starts)]
    m_group = groups[first]
    same = m_group[1:] == m_group[:-1]
    if order == "sorted":
        _check_stretches(col, first, last, same, shared, m_group)
    if not by_year:
        _warn_spans(col, first, last, same, m_group, group, shared)
    figures, is_end = _figures(col["f_date"][first], col["f_value"][first], col["l_date"][last],
                               col["l_value"][last], np.flatnonzero(np.r_[True, ~same, True]), by_year, reference)
    if not end_only:
        return figures[merged], None, offsets
    # Back from merged segments to each partition's own: a period ends on
    # the partition and row of its merged segment's last entry. Where periods
    # end matters only to end_only; the tables go to every worker.
    own_end = is_end[merged] & (col["part"] == col["part"][last][merged]) & (col["l_row"] == col["l_row"][last][merged])
    return figures[merged], own_end, offsets


def _check_stretches(col, first, last, same, shared, m_group):
    """A group's periods must follow one another in its walk; only wall-clock
    dates that go back (a clock put back over midnight) can break that. Two
    periods never share a date, so no tie needs breaking here."""
    after = col["l_sort"][last[:-1]] < col["f_sort"][first[1:]]
    wrong = np.flatnonzero(same & ~after)
    if wrong.size:
        raise ValueError("group %r: its dates, in the order of their instants, go back to an earlier calendar "
                         "month or year; compute the frame (frame.compute()) and pass the pandas frame"
                         % (shared[m_group[wrong[0]]],))


def _warn_spans(col, first, last, same, m_group, group, shared):
    """Warns of the first group's month period that spans years, if any: two
    merged segments one after the other in a group's walk, a month apart or
    more, of one month number; or, in the order given, a segment with such a
    period of its own."""
    l_dates, f_dates = col["l_date"][last[:-1]], col["f_date"][first[1:]]
    far = np.flatnonzero(same & (np.abs(f_dates - l_dates) > LONGEST_MONTH))
    if far.size:
        far = far[_period_ids(l_dates[far], 0) % 12 == _period_ids(f_dates[far], 0) % 12]
    inner = np.flatnonzero(col["spans"][first]) if "spans" in col else np.empty(0, dtype=np.int64)
    if far.size == 0 and inner.size == 0:
        return
    groups = len(np.unique(np.r_[m_group[far], m_group[inner]]))
    if inner.size == 0 or (far.size and far[0] < inner[0]):
        k = far[0]
        parts = col["part"][last[k]], col["part"][first[k + 1]]
        low, high = l_dates[k], f_dates[k]
    else:
        k = inner[0]
        parts = col["part"][first[k]], col["part"][first[k]]
        low, high = col["low"][first[k]], col["high"][first[k]]
    where = ("partition %d" % parts[0] if parts[0] == parts[1]
             else "partitions %d and %d" % (min(parts), max(parts)))
    _walk_module.warn_spans("the rows of %s %r in %s" % (group, shared[m_group[k]], where), low, high,
                            " (and %d more groups with such periods)" % (groups - 1) if groups > 1 else "", 2)


def _figures(first_dates, first_vals, last_dates, last_vals, group_bounds, by_year, reference):
    """The library's figure of each merged segment, NaN for its no-value figure,
    and whether the segment ends a period.

    One call for all groups: the segments' first and last entries, group
    after group, and between two groups an entry of the next group's first
    value on a date whose month number (year) is neither the group before's
    last nor the next one's first. It is a period of its own, so the group
    before ends where it ends, and the next group's first period is measured
    from that value, as a call of its own would measure it. The library
    writes period ends alone with periodEndOnly: two calls over different
    fillings tell which entries it wrote."""
    count, groups = len(first_dates), len(group_bounds) - 1
    firsts = 2 * np.arange(count) + np.repeat(np.arange(groups), np.diff(group_bounds))
    lasts = firsts + 1
    n = 2 * count + groups - 1
    _convert.check_count(n)
    dates, vals = np.empty(n), np.empty(n)
    dates[firsts], dates[lasts], vals[firsts], vals[lasts] = first_dates, last_dates, first_vals, last_vals
    if groups > 1:
        opens = group_bounds[1:-1]

        def key(d):
            ids = _period_ids(d, by_year)
            return ids if by_year else ids % 12

        before, after, apart = key(last_dates[opens - 1]), key(first_dates[opens]), _APART[by_year]
        free = (key(apart)[:, None] != before) & (key(apart)[:, None] != after)
        dates[firsts[opens] - 1] = apart[np.argmax(free, axis=0)]
        vals[firsts[opens] - 1] = first_vals[opens]
    zeros, ones = np.zeros(n), np.ones(n)
    _library.call(dates, vals, zeros, by_year, True, reference)
    _library.call(dates, vals, ones, by_year, True, reference)
    wrote = zeros.view(np.uint64) == ones.view(np.uint64)
    # Each entry's period ends at the next entry written: always one of its own
    # group, whose walk ends a period.
    upto = np.minimum.accumulate(np.where(wrote, np.arange(n), n)[::-1])[::-1]
    figures = _results.nan_for_no_value(zeros[upto[lasts]])
    return figures, wrote[lasts]


def _place(part, walk, date, value, group, settings, *tables, partition_info=None):
    """The figures of one partition's rows, on its index and in its order:
    those of groups in no other partition as its walk found them, the
    others' from the tables."""
    end_only = settings[1]
    number = partition_info["number"] if partition_info else 0
    results, walk = walk[0]
    if walk is None:
        return pd.Series(results, index=part.index, name=value)
    positions, bounds, seg_bucket = walk
    count = len(bounds) - 1
    figures, ends = np.empty(count), np.zeros(count, dtype=bool)
    for k, (table_figures, table_ends, offsets) in enumerate(tables):
        lo, hi = offsets[number], offsets[number + 1]
        mine = np.flatnonzero(seg_bucket == k)
        if len(mine) != hi - lo:
            raise RuntimeError("partition %d: %d figures for its %d segments" % (number, hi - lo, len(mine)))
        figures[mine] = table_figures[lo:hi]
        if end_only:
            ends[mine] = table_ends[lo:hi]
    if end_only:
        results[positions[bounds[1:][ends] - 1]] = figures[ends]
    else:
        walked = _buffer("placed", len(positions), np.float64)
        _fast.fill_runs(walked, bounds, figures)
        results[positions] = walked
    return pd.Series(results, index=part.index, name=value)
