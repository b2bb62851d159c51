"""panel_change() on a Dask frame by a reduction: no row leaves its partition.

A period's figure needs only its last entry in the walk and, for the first
period of a group, the group's first entry. So each partition cuts its rows
into segments (a group's rows of one calendar month, or year, in walk order)
and keeps each segment's first and last entry; a tree reduction gathers these
few rows, the library works out the figures on that compact series, group by
group, and each partition then puts its segments' figures on its rows where
they are."""
import numpy as np
import pandas as pd

from . import _convert, _fast, _library, _panel, _walk

# Julian Day Number of 15 October 1582: from it on, the library's months are
# NumPy's Gregorian ones; earlier days are segments of their own (one day is
# never in two months, so a day is as good as a month to cut at).
_REFORM_DAY = 2299161
# Gregorian month (or year) numbers from 1970 go above every earlier day.
_GREGORIAN = _REFORM_DAY + 10_000

_ENTRY = ("sort", "row", "date", "value")
_TABLE_META = pd.DataFrame({"part": pd.Series(dtype=np.int64), "figure": pd.Series(dtype=np.float64),
                            "end": pd.Series(dtype=bool)})


def panel(frame, date, value, group, settings, split_every=None):
    """The figures of a Dask frame's rows: a lazy Series on its partitions and index."""
    by_year, end_only, reference, skipna, order = settings
    walk = (by_year, skipna, order)
    compact = frame.map_partitions(_compact, date, value, group, walk,
                                   meta=_compact_meta(frame._meta, date, value, group, walk))
    table = compact.reduction(_same, combine=_same, aggregate=_table, meta=_TABLE_META, split_every=split_every,
                              aggregate_kwargs={"settings": settings}, token="ombrisk-figures")
    return frame.map_partitions(_place, table.to_delayed(optimize_graph=False)[0], date, value, group, walk, end_only,
                                meta=pd.Series(dtype=np.float64, name=value))


def _same(part):
    return part


def _period_ids(serials, by_year):
    """A number for each serial's calendar month (or year) by the library's own
    day, ascending with the date; a day of its own before 15 October 1582."""
    days = np.floor((serials + 2415018.5) + 0.5).astype(np.int64)
    unit = "datetime64[Y]" if by_year else "datetime64[M]"
    periods = (days - 2440588).astype("datetime64[D]").astype(unit).astype(np.int64)
    return np.where(days >= _REFORM_DAY, _GREGORIAN + periods, days)


class _Segments:
    """A partition's rows as walked: its groups one after the other, each in
    walk order (without NaN values, with skipna), cut into segments where the
    group or the calendar period changes. Worked out the same way for the
    reduction and for placing the figures, so the segments are numbered alike."""

    def __init__(self, part, date, value, group, walk, number):
        by_year, skipna, order = walk
        keys = part[group] if group in part.columns else part.index
        codes, self.uniques = pd.factorize(keys, sort=False)
        codes = codes.astype(np.int64, copy=False)
        self.rows = _walk.index_rows(pd.Index(part[date]), "frame[%r] (partition %d)" % (date, number))
        self.vals = _convert.values(part[value], "frame[%r] (partition %d)" % (value, number))
        if skipna and _fast.scan_values(self.vals)[0]:
            codes = np.where(np.isnan(self.vals), np.int64(-1), codes)
        self.sort_key = _panel._sort_key(self.rows)
        positions = np.empty(len(part), dtype=np.int64)
        placed = _fast.group_order(codes, self.sort_key if order == "sorted" else codes, len(self.uniques),
                                   positions)
        self.positions = positions[:placed]
        self.dates = self.rows.dates(self.positions)
        self.codes = codes[self.positions]
        self.ids = _period_ids(self.dates, by_year)
        cut = (self.codes[1:] != self.codes[:-1]) | (self.ids[1:] != self.ids[:-1])
        self.bounds = np.flatnonzero(np.r_[True, cut, True]) if placed else np.zeros(1, dtype=np.int64)


def _compact(part, date, value, group, walk, partition_info=None):
    """One row per segment of a partition: its group, period, and first and last entry."""
    number = partition_info["number"] if partition_info else 0
    s = _Segments(part, date, value, group, walk, number)
    first, last = s.bounds[:-1], s.bounds[1:] - 1
    out = {"key": s.uniques.take(s.codes[first]) if len(first) else s.uniques[:0],
           "period": s.ids[first], "part": np.full(len(first), number, dtype=np.int64),
           "seg": np.arange(len(first), dtype=np.int64)}
    for side, at in (("f", first), ("l", last)):
        rows = s.positions[at]
        out[side + "_sort"] = s.sort_key[rows]
        out[side + "_row"] = rows
        out[side + "_date"] = s.dates[at]
        out[side + "_value"] = s.vals[rows]
    return pd.DataFrame({k: np.asarray(v) if k != "key" else pd.Index(v) for k, v in out.items()})


def _compact_meta(meta, date, value, group, walk):
    keys = meta[group] if group in meta.columns else meta.index
    empty = pd.DataFrame({"key": keys[:0]})
    for name in ("period", "part", "seg"):
        empty[name] = pd.Series(dtype=np.int64)
    for side in "fl":
        for name, dtype in zip(_ENTRY, (np.int64, np.int64, np.float64, np.float64)):
            empty[side + "_" + name] = pd.Series(dtype=dtype)
    return empty


def _table(compact, settings):
    """Every segment's figure and whether its last entry ends a period, in the
    order of (partition, segment)."""
    by_year, end_only, reference, skipna, order = settings
    compact = compact.sort_values(["part", "seg"], kind="stable", ignore_index=True)
    n = len(compact)
    if n == 0:
        return _TABLE_META
    col = {k: compact[k].to_numpy() for k in compact.columns if k != "key"}
    groups, uniques = pd.factorize(compact["key"], sort=False)
    groups = groups.astype(np.int64, copy=False)
    if order == "sorted":
        # A group's segments of one period from different partitions are one
        # stretch of its walk: the first entry of the earliest, the last of the
        # latest, ties in date going to the earlier partition and row.
        span = int(col["period"].max()) + 1
        merged, count = pd.factorize(groups * span + col["period"], sort=False)
        merged = merged.astype(np.int64, copy=False)
        count = len(count)
    else:
        # Each partition's runs, one after the other: the walk as given.
        merged, count = np.arange(n, dtype=np.int64), n
    ends = {}
    for side in "fl":
        by_entry = np.empty(n, dtype=np.int64)
        _fast.group_order(merged, np.ascontiguousarray(col[side + "_sort"]), count, by_entry)
        bounds = np.r_[0, np.flatnonzero(np.diff(merged[by_entry])) + 1]
        pick = by_entry[bounds] if side == "f" else by_entry[np.r_[bounds[1:], n] - 1]
        ends[side] = pick  # a compact row for each merged segment
    first, last = ends["f"], ends["l"]
    m_group = groups[first]
    # The merged segments in walk order: by group, then by period (sorted) or
    # by partition and place (given).
    walk_key = col["period"][first] if order == "sorted" else np.arange(count, dtype=np.int64)
    seq = np.empty(count, dtype=np.int64)
    _fast.group_order(m_group, np.ascontiguousarray(walk_key), len(uniques), seq)
    first, last, m_group = first[seq], last[seq], m_group[seq]
    same = m_group[1:] == m_group[:-1]
    if order == "sorted":
        _check_stretches(col, first, last, same, uniques, m_group)
    dates = np.empty(2 * count)
    vals = np.empty(2 * count)
    dates[0::2], dates[1::2] = col["f_date"][first], col["l_date"][last]
    vals[0::2], vals[1::2] = col["f_value"][first], col["l_value"][last]
    figures, is_end = _figures(dates, vals, np.flatnonzero(np.r_[True, ~same, True]), by_year, reference)
    # Back from merged segments to each partition's own.
    rank = np.empty(count, dtype=np.int64)
    rank[merged[first]] = np.arange(count)
    mine = rank[merged]
    own_end = is_end[mine] & (col["part"] == col["part"][last][mine]) & (col["l_row"] == col["l_row"][last][mine])
    return pd.DataFrame({"part": col["part"], "figure": figures[mine], "end": own_end})


def _check_stretches(col, first, last, same, uniques, m_group):
    """A group's periods must follow one another in its walk; only wall-clock
    dates that go back (a clock put back over midnight) can break that."""
    a, b = last[:-1][same], first[1:][same]
    after = (col["l_sort"][a] < col["f_sort"][b]) | (
        (col["l_sort"][a] == col["f_sort"][b]) & ((col["part"][a] < col["part"][b]) | (
            (col["part"][a] == col["part"][b]) & (col["l_row"][a] < col["f_row"][b]))))
    if not after.all():
        k = np.flatnonzero(same)[np.flatnonzero(~after)[0]]
        raise ValueError("group %r: its dates, in the order of their instants, go back to an earlier calendar "
                         "month or year; compute the frame (frame.compute()) and pass the pandas frame"
                         % (uniques[m_group[k]],))


def _figures(dates, vals, group_bounds, by_year, reference):
    """The library's figure of each merged segment (entries 2k and 2k + 1), NaN
    for its no-value figure, and whether the segment ends a period: the
    library writes period ends alone with periodEndOnly, so two calls over
    different fillings tell which entries it wrote."""
    zeros, ones = np.zeros(len(dates)), np.ones(len(dates))
    for a, b in zip(2 * group_bounds[:-1], 2 * group_bounds[1:]):
        # One call per group, so that no period runs from one group into the next.
        _library.call(dates[a:b], vals[a:b], zeros[a:b], by_year, True, reference)
        _library.call(dates[a:b], vals[a:b], ones[a:b], by_year, True, reference)
    wrote = zeros.view(np.uint64) == ones.view(np.uint64)
    written = np.flatnonzero(wrote)
    # Every group's walk ends a period, so the next end is always the group's own.
    figures = _walk.nan_for_no_value(zeros[written[np.searchsorted(written, np.arange(1, len(dates), 2))]])
    return figures, wrote[1::2]


def _place(part, table, date, value, group, walk, end_only, partition_info=None):
    """The figures of one partition's rows, on its index and in its order."""
    number = partition_info["number"] if partition_info else 0
    s = _Segments(part, date, value, group, walk, number)
    parts = table["part"].to_numpy()
    lo, hi = np.searchsorted(parts, [number, number + 1])
    if hi - lo != len(s.bounds) - 1:
        raise RuntimeError("partition %d gave %d segments, then %d: its rows changed between two reads; persist "
                           "the frame first" % (number, hi - lo, len(s.bounds) - 1))
    figures = table["figure"].to_numpy()[lo:hi]
    results = np.full(len(part), np.nan)
    if end_only:
        ends = table["end"].to_numpy()[lo:hi]
        results[s.positions[s.bounds[1:][ends] - 1]] = figures[ends]
    else:
        results[s.positions] = np.repeat(figures, np.diff(s.bounds))
    return pd.Series(results, index=part.index, name=value)
