// A C# host (Mono): replays the shared table of calls against the Linux
// library through DllImport. Every figure must match its bits, and the
// floating-point environment as the C library reports it (x87 control and
// status words, MXCSR) must be as it was before the call.
//
//   mono CSharpHost.exe cases.txt
using System;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;

static class OmbriskNative
{
    public const double OMBRISK_NO_VALUE = 3.4e38;

    [DllImport("ombrisk", CallingConvention = CallingConvention.Cdecl)]
    public static extern void Ombrisk(double[] dates, double[] values, [In, Out] double[] results,
                                      int count, int byYear, int periodEndOnly);

    [DllImport("ombrisk", CallingConvention = CallingConvention.Cdecl)]
    public static extern void Ombrisk2(double[] dates, double[] values, [In, Out] double[] results,
                                       int count, int byYear, int periodEndOnly, double reference);
}

static class CSharpHost
{
    // glibc's fenv_t on x86-64: the x87 environment (control word at 0,
    // status word at 4), then MXCSR at 28.
    [DllImport("libm.so.6")]
    static extern int fegetenv(byte[] env);

    static int failures;

    static void Fail(string what)
    {
        Console.WriteLine("FAILED: " + what);
        ++failures;
    }

    static double FromBits(string hex)
    {
        return BitConverter.Int64BitsToDouble(unchecked((long)ulong.Parse(hex, NumberStyles.AllowHexSpecifier)));
    }

    static string ToBits(double x)
    {
        return BitConverter.DoubleToInt64Bits(x).ToString("X16");
    }

    static string FpState()
    {
        var env = new byte[32];
        if (fegetenv(env) != 0)
            throw new InvalidOperationException("fegetenv failed");
        return string.Format("x87 CW {0:X4} SW {1:X4} MXCSR {2:X8}", BitConverter.ToUInt16(env, 0),
                             BitConverter.ToUInt16(env, 4) & 0x3F, BitConverter.ToUInt32(env, 28));
    }

    static void RunCase(string line)
    {
        string[] f = line.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
        string name = f[0];
        int fn = int.Parse(f[1]), byYear = int.Parse(f[2]), endOnly = int.Parse(f[3]);
        double reference = FromBits(f[4]);
        int count = int.Parse(f[5]);
        if (f.Length != 6 + 3 * count)
            throw new InvalidDataException(name + ": wrong number of fields");
        var dates = new double[count];
        var values = new double[count];
        var results = new double[count];
        var expected = new double[count];
        for (int i = 0; i < count; ++i)
        {
            dates[i] = FromBits(f[6 + i]);
            values[i] = FromBits(f[6 + count + i]);
            expected[i] = FromBits(f[6 + 2 * count + i]);
            results[i] = FromBits("C0BE610000000000");
        }

        string before = FpState();
        if (fn == 1)
            OmbriskNative.Ombrisk(dates, values, results, count, byYear, endOnly);
        else
            OmbriskNative.Ombrisk2(dates, values, results, count, byYear, endOnly, reference);
        string after = FpState();
        if (after != before)
            Fail(name + ": FP environment changed: " + before + " -> " + after);

        for (int i = 0; i < count; ++i)
        {
            if (ToBits(results[i]) != ToBits(expected[i]))
                Fail(string.Format("{0}: results[{1}] is {2}, expected {3}", name, i, ToBits(results[i]),
                                   ToBits(expected[i])));
            if (ToBits(expected[i]) == "47EFF933C78CDFAD" && !(results[i] == OmbriskNative.OMBRISK_NO_VALUE))
                Fail(string.Format("{0}: results[{1}] == OMBRISK_NO_VALUE is false", name, i));
        }
    }

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.WriteLine("usage: mono CSharpHost.exe cases.txt");
            return 2;
        }
        int cases = 0;
        foreach (string line in File.ReadAllLines(args[0]))
        {
            if (line.Length == 0 || line[0] == '#')
                continue;
            RunCase(line);
            ++cases;
        }
        if (cases == 0)
            Fail("no cases read");
        Console.WriteLine("{0} cases, {1} failed", cases, failures);
        return failures != 0 ? 1 : 0;
    }
}
