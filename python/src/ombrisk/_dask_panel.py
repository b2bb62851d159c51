"""panel_change() on a Dask frame by a reduction: no row leaves its partition.

A group found in one partition only is worked out there, by the pandas path.
For the others, a period's figure needs only its last entry in the walk and,
for a group's first period, the group's first entry. So each partition cuts
those groups' rows into segments (a group's rows of one calendar month, or
year, in walk order) and keeps each segment's first and last entry; tree
reductions gather these few rows, the library works out the figures on that
compact series, and each partition then puts its segments' figures on its
rows where they are."""
from typing import Any, List, Tuple

import dask
import numpy as np
import pandas as pd

from . import _convert, _fast, _library, _panel, _results

# The library's calendar range as Julian dates, [0, _END_JULIAN).
_END_JULIAN = 2147438262.0
# Dates whose month numbers (years) differ from both neighbours': one of them
# stands between two groups in the library's walk (see _figures).
_APART = {0: np.array([36540.0, 36571.0, 36600.0]),  # 15 January, February, March 2000
          1: np.array([36692.0, 37057.0, 37422.0])}  # 15 June 2000, 2001, 2002

_ENTRY = ("sort", "row", "date", "value")
_BUCKETS = 4
_TABLE_META = pd.DataFrame({"part": pd.Series(dtype=np.int32), "seg": pd.Series(dtype=np.int32),
                            "figure": pd.Series(dtype=np.float64), "end": pd.Series(dtype=bool)})


def panel(frame, date, value, group, settings, split_every=None):
    """The figures of a Dask frame's rows: a lazy Series on its partitions and index."""
    by_year, end_only, reference, skipna, order = settings
    # The groups found in more than one partition: only their rows go into
    # the reduction; every other group's rows are all in one partition,
    # which works out their figures on its own as pandas would.
    keys = frame.map_partitions(_keys_of, group, meta=pd.DataFrame({"key": _keys(frame._meta, group)[:0].to_numpy()}))
    shared = keys.reduction(_same, combine=_same, aggregate=_shared, meta=keys._meta, split_every=split_every,
                            token="ombrisk-shared-groups")
    shared = shared.to_delayed(optimize_graph=False)[0]
    # Each partition's walk of those groups, worked out once for the
    # reduction and for placing the figures; it stays with the rows.
    walks = frame.map_partitions(_walks, shared, date, value, group, settings, meta=_WALKS_META)
    # The groups in a few buckets, each reduced on its own, so that the
    # work on the compact series is shared out among workers.
    buckets = max(1, min(_BUCKETS, frame.npartitions // 4))
    compact = frame.map_partitions(_compact, walks, date, value, group, by_year, buckets, align_dataframes=False,
                                   meta=_compact_meta(frame._meta, group))
    tables = [compact.reduction(_bucket, combine=_same, aggregate=_table, meta=_TABLE_META, split_every=split_every,
                                chunk_kwargs={"bucket": k}, aggregate_kwargs={"settings": settings},
                                token="ombrisk-figures").to_delayed(optimize_graph=False)[0] for k in range(buckets)]
    tables = dask.delayed(_together, pure=True)(*tables)
    return frame.map_partitions(_place, walks, tables, shared, date, value, group, settings,
                                align_dataframes=False, meta=pd.Series(dtype=np.float64, name=value))


def _together(*tables):
    return tables


def _bucket(compact, bucket):
    return compact[compact["bucket"].to_numpy() == bucket]


def _keys(part, group):
    return part[group] if group in part.columns else part.index


def _keys_of(part, group):
    """A partition's groups, each once."""
    return pd.DataFrame({"key": pd.factorize(_keys(part, group), sort=False)[1].to_numpy()})


def _shared(keys):
    """The groups of more than one partition (each partition gave each of its own once)."""
    counts = keys["key"].value_counts(sort=False)
    return pd.DataFrame({"key": counts.index[counts.to_numpy() > 1].to_numpy()})


def _same(part):
    return part


def _period_ids(serials, by_year):
    """Each serial's calendar month (year * 12 + month - 1) or year, by the
    library's own breakdown, step for step in the same double arithmetic."""
    j = (serials + 2415018.5) + 0.5
    j = np.where(j >= 0.0, np.where(j >= _END_JULIAN, _END_JULIAN - 1.0, j), 0.0)
    z = np.trunc(j)
    alpha = np.trunc((z - 1867216.25) / 36524.25)
    a = np.where(z >= 2299161.0, z + (1.0 + alpha - np.trunc(alpha / 4.0)), z)
    b = a + 1524.0
    c = np.trunc((b - 122.1) / 365.25)
    e = np.trunc((b - np.trunc(365.25 * c)) / 30.6001).astype(np.int64)
    month = np.where(e < 14, e - 1, e - 13)
    year = np.where(month > 2, c - 4716.0, c - 4715.0).astype(np.int64)
    return year if by_year else year * 12 + (month - 1)


def _alone(part, shared, group):
    """The partition's group codes, and whether each group is in no other partition."""
    codes, uniques = pd.factorize(_keys(part, group), sort=False)
    return codes.astype(np.int64, copy=False), ~pd.Index(uniques).isin(shared["key"].to_numpy())


def _walks(part, shared, date, value, group, settings, partition_info=None):
    """The partition's rows of groups found in other partitions too, as
    walked: their groups one after the other, each in walk order (without
    NaN values, with skipna), and where each segment of the walk starts:
    where the group or the library's period changes and, read in date order,
    where the year does (one month number across a whole-year gap is one
    period of the library's, but the gap may hold another partition's rows).
    Column "row": the row at each step; "start": the steps that start a segment."""
    by_year, end_only, reference, skipna, order = settings
    codes, alone = _alone(part, shared, group)
    if alone.all():
        return _WALKS_META
    number = partition_info["number"] if partition_info else 0
    rows = _convert.index_rows(pd.Index(part[date]), "frame[%r] (partition %d)" % (date, number))
    vals = _convert.values(part[value], "frame[%r] (partition %d)" % (value, number))
    dates = rows.dates()
    if alone.any():
        codes = np.where(alone[codes], np.int64(-1), codes)
    if skipna and np.isnan(vals).any():
        codes = np.where(np.isnan(vals), np.int64(-1), codes)
    positions = np.empty(len(part), dtype=np.int64)
    placed = _fast.group_order(codes, _panel._sort_key(rows) if order == "sorted" else codes, len(alone), positions)
    walked = positions[:placed]
    start = np.zeros(placed, dtype=bool)
    if placed:
        # The library finds its periods' starts in the walk; a group starts one too.
        start[np.frombuffer(_library.period_ends(by_year, dates, None, 0, None, walked,
                                              False)[2], dtype=np.int64)] = True
        group_codes = codes[walked]
        start[1:] |= group_codes[1:] != group_codes[:-1]
        if order == "sorted":
            bounds = np.r_[np.flatnonzero(start), placed]
            spans = np.flatnonzero(_period_ids(dates[walked[bounds[:-1]]], by_year)
                                   != _period_ids(dates[walked[bounds[1:] - 1]], by_year))
            if spans.size:
                # Segments across a whole-year gap: cut them where the year changes.
                steps = np.concatenate([np.arange(bounds[k] + 1, bounds[k + 1]) for k in spans])
                each = _period_ids(dates[walked[steps]], by_year)
                start[steps[each != _period_ids(dates[walked[steps - 1]], by_year)]] = True
    return pd.DataFrame({"row": walked.astype(np.int32 if len(part) < 2**31 else np.int64), "start": start})


_WALKS_META = pd.DataFrame({"row": pd.Series(dtype=np.int32), "start": pd.Series(dtype=bool)})


def _read_walk(walks):
    """The walk's rows, and where its segments start and the last one ends."""
    return walks["row"].to_numpy(), np.r_[np.flatnonzero(walks["start"].to_numpy()), len(walks)]


def _compact(part, walks, date, value, group, by_year, buckets, partition_info=None):
    """One row per segment of a partition, in its order: its group, period
    (0 for the order given), and first and last entry."""
    number = partition_info["number"] if partition_info else 0
    positions, bounds = _read_walk(walks)
    firsts, lasts = positions[bounds[:-1]], positions[bounds[1:] - 1]
    if len(firsts) == 0:
        return _compact_meta(part, group)
    both = np.r_[firsts, lasts]
    rows = _convert.index_rows(pd.Index(part[date].take(both)), "frame[%r]" % (date,))
    dates, sort_key = rows.dates(), _panel._sort_key(rows)
    vals = _convert.values(part[value], "frame[%r]" % (value,))[both]
    keys = _keys(part, group)
    k = len(firsts)
    key = keys.take(firsts).to_numpy()
    out = {"key": key, "period": _period_ids(dates[:k], by_year).astype(np.int32),
           "part": np.full(k, number, dtype=np.int32), "seg": np.arange(k, dtype=np.int32),
           "bucket": (pd.util.hash_array(key) % np.uint64(buckets)).astype(np.int8)}
    rows_dtype = np.int32 if len(part) < 2**31 else np.int64
    for side, at, of in (("f", firsts, slice(0, k)), ("l", lasts, slice(k, 2 * k))):
        out[side + "_sort"] = sort_key[of]
        out[side + "_row"] = at.astype(rows_dtype)
        out[side + "_date"] = dates[of]
        out[side + "_value"] = vals[of]
    return pd.DataFrame(out)


def _compact_meta(meta, group):
    empty = pd.DataFrame({"key": _keys(meta, group)[:0].to_numpy()})
    for name in ("period", "part", "seg"):
        empty[name] = pd.Series(dtype=np.int32)
    empty["bucket"] = pd.Series(dtype=np.int8)
    for side in "fl":
        for name, dtype in zip(_ENTRY, (np.int64, np.int32, np.float64, np.float64)):
            empty[side + "_" + name] = pd.Series(dtype=dtype)
    return empty


def _table(compact, settings):
    """Every segment's figure and whether its last entry ends a period, in the
    order of (partition, segment)."""
    by_year, end_only, reference, skipna, order = settings
    n = len(compact)
    if n == 0:
        return _TABLE_META
    col = {k: compact[k].to_numpy() for k in compact.columns if k != "key"}
    col = {k: v.astype(np.int64) if v.dtype.kind == "i" else v for k, v in col.items()}
    if not (np.all(col["part"][1:] >= col["part"][:-1])):
        # Each partition's segments in their order, the partitions in theirs.
        order_in = np.argsort(col["part"], kind="stable")
        col = {k: v[order_in] for k, v in col.items()}
        compact = compact.iloc[order_in]
    groups, uniques = pd.factorize(compact["key"], sort=False)
    groups = groups.astype(np.int64, copy=False)
    # The segments in walk order: by group, then by period (sorted) or as they
    # came, partition after partition (given).
    walked = np.empty(n, dtype=np.int64)
    _fast.group_order(groups, np.ascontiguousarray(col["period"]) if order == "sorted" else groups, len(uniques),
                      walked)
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
        _check_stretches(col, first, last, same, uniques, m_group)
    figures, is_end = _figures(col["f_date"][first], col["f_value"][first], col["l_date"][last],
                               col["l_value"][last], np.flatnonzero(np.r_[True, ~same, True]), by_year, reference)
    # Back from merged segments to each partition's own: a period ends on
    # the partition and row of its merged segment's last entry.
    own_end = is_end[merged] & (col["part"] == col["part"][last][merged]) & (col["l_row"] == col["l_row"][last][merged])
    return pd.DataFrame({"part": col["part"].astype(np.int32), "seg": col["seg"].astype(np.int32),
                         "figure": figures[merged], "end": own_end})


def _check_stretches(col, first, last, same, uniques, m_group):
    """A group's periods must follow one another in its walk; only wall-clock
    dates that go back (a clock put back over midnight) can break that. Two
    periods never share a date, so no tie needs breaking here."""
    after = col["l_sort"][last[:-1]] < col["f_sort"][first[1:]]
    wrong = np.flatnonzero(same & ~after)
    if wrong.size:
        raise ValueError("group %r: its dates, in the order of their instants, go back to an earlier calendar "
                         "month or year; compute the frame (frame.compute()) and pass the pandas frame"
                         % (uniques[m_group[wrong[0]]],))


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


def _place(part, walks, tables, shared, date, value, group, settings, partition_info=None):
    """The figures of one partition's rows, on its index and in its order:
    by the pandas path for groups in no other partition, from the tables for
    the others."""
    end_only = settings[1]
    number = partition_info["number"] if partition_info else 0
    codes, alone = _alone(part, shared, group)
    if alone.all():
        try:
            figures = _panel._figures(part, date, value, group, *settings)
        except (TypeError, ValueError) as e:
            raise type(e)("partition %d: %s" % (number, e)) from e
        return pd.Series(figures, index=part.index, name=value)
    results = np.full(len(part), np.nan)
    if alone.any():
        mine = (codes >= 0) & alone[codes]
        results[mine] = _panel._figures(part[mine], date, value, group, *settings)
    positions, bounds = _read_walk(walks)
    count = len(bounds) - 1
    figures, ends, found = np.empty(count), np.zeros(count, dtype=bool), 0
    for table in tables:
        lo, hi = np.searchsorted(table["part"].to_numpy(), [number, number + 1])
        seg = table["seg"].to_numpy()[lo:hi]
        figures[seg] = table["figure"].to_numpy()[lo:hi]
        ends[seg] = table["end"].to_numpy()[lo:hi]
        found += hi - lo
    if found != count:
        raise RuntimeError("partition %d: %d figures for its %d segments" % (number, found, count))
    if end_only:
        results[positions[bounds[1:][ends] - 1]] = figures[ends]
    else:
        results[positions] = np.repeat(figures, np.diff(bounds))
    return pd.Series(results, index=part.index, name=value)
