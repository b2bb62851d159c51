"""The package's own copy of the library's calendar: the constants of its serial
dates and the Gregorian year and month of a serial. The tests hold each one to
the library's own results."""
import numpy as np

NO_VALUE = 3.4e38  # the library's no-value figure (the tests hold it to the library's bits)

NS_PER_DAY = 86_400_000_000_000
MAX_COUNT = 2**31 - 1  # the library's count is a 32-bit signed integer

# Numbers in an index are serials from the library's first day (1 January
# 4713 BC, Julian) up to the end of 31 December 9999; a larger one is far
# more likely a date written as YYYYMMDD than a serial.
SERIAL_LOW = -2415019.0
SERIAL_END = 2958466.0
FIRST_GREGORIAN = -115858.0  # 15 October 1582: from here on the library's calendar is NumPy's

# Nanoseconds in each datetime64 unit of a fixed length.
UNIT_NS = {"W": 7 * NS_PER_DAY, "D": NS_PER_DAY, "h": 3_600_000_000_000, "m": 60_000_000_000,
           "s": 1_000_000_000, "ms": 1_000_000, "us": 1_000, "ns": 1}

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
               "November", "December"]

# A period of one month that lasts longer than this many days holds one month
# number of more than one year (a calendar month has at most 31 days).
LONGEST_MONTH = 31.0


def year_month(serials):
    """The Gregorian year and month of each serial, on the day the library counts
    it: it adds the Julian Date of day 0 before it cuts off the time of day. For
    serials from 15 October 1582 on, where the library's calendar is Gregorian."""
    julian = (np.asarray(serials, dtype=np.float64) + 2415018.5) + 0.5
    days = np.floor(julian).astype(np.int64) - 2440588  # days since 1970
    months = days.astype("datetime64[D]").astype("datetime64[M]").astype(np.int64)
    return months // 12 + 1970, months % 12 + 1
