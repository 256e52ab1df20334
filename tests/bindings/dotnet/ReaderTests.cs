// The C# wrapper under Mono against libtovi.so.1 and tovi-sim: each area of the card and the
// reader, and the errors a host must tell apart. Prints "N passed, N failed"; exits 1 on a failure.
//   mono tovi_dotnet_tests.exe TOVI_SIM WORK_DIR [SER2NET FREE_TCP_PORT]
// With ser2net and the tests' port allocator, also the network port names through a real ser2net.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading;
using Tovi;

static class ReaderTests
{
    const string Uid = "C0FFEE42";
    static readonly byte[] KeyA = { 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5 };
    static readonly byte[] KeyB = { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5 };
    static string simProgram, workDir, ser2netProgram, portAllocator;
    static int passed, failed;

    sealed class VirtualReader : IDisposable
    {
        public readonly string Port, TraceFile;
        readonly Process process;

        public VirtualReader(string name, string uid = Uid)
        {
            Port = Path.Combine(workDir, name);
            TraceFile = Port + ".trace";
            var start = new ProcessStartInfo("sh", string.Format(
                "-c 'exec \"$0\" --link \"$1\" --uid {0} --pin 2580 --pin 2580 --unpaced --trace </dev/null >\"$2\" 2>&1' \"{1}\" \"{2}\" \"{3}\"",
                uid, simProgram, Port, TraceFile)) { UseShellExecute = false };
            process = Process.Start(start);
            for (int waited = 0; !File.Exists(Port); waited += 50)
            {
                if (waited > 20000 || process.HasExited) throw new Exception("tovi-sim did not come up on " + Port);
                Thread.Sleep(50);
            }
        }

        public int Requests => File.ReadAllLines(TraceFile).Count(line => line.StartsWith("->"));

        // The trace as (request, reply) descriptions in order; a request whose reply does not
        // follow it at once has a null reply.
        public List<Tuple<string, string>> Exchanges()
        {
            var frames = File.ReadAllLines(TraceFile).Where(l => l.StartsWith("->") || l.StartsWith("<-")).ToList();
            var pairs = new List<Tuple<string, string>>();
            for (int i = 0; i < frames.Count; i++)
            {
                if (!frames[i].StartsWith("->")) continue;
                string reply = i + 1 < frames.Count && frames[i + 1].StartsWith("<-") ? Description(frames[i + 1]) : null;
                pairs.Add(Tuple.Create(Description(frames[i]), reply));
            }
            return pairs;
        }

        // The data of every traced request whose description starts with prefix, as hex text.
        public List<string> Written(string prefix) =>
            Exchanges().Where(p => p.Item1.StartsWith(prefix)).Select(p => p.Item1.Substring(prefix.Length).Trim()).ToList();

        static string Description(string line)
        {
            int gap = line.IndexOf("  ", StringComparison.Ordinal);
            return gap < 0 ? "" : line.Substring(gap + 2);
        }

        // kill(1) returns once the signal is sent, not once it took effect: a stop reaches the
        // reader's threads only as each is scheduled again, and until the last one stops, the
        // others still answer. A stop is waited for until /proc shows every thread stopped.
        public void Signal(string signal)
        {
            var kill = Process.Start(new ProcessStartInfo("kill", "-" + signal + " " + process.Id) { UseShellExecute = false });
            kill.WaitForExit();
            Check(kill.ExitCode == 0, "kill -" + signal + " " + process.Id);
            if (signal != "STOP") return;
            for (int waited = 0; !AllThreadsStopped(); waited += 10)
            {
                if (waited > 20000) throw new Exception("tovi-sim did not stop within 20 s");
                Thread.Sleep(10);
            }
        }

        bool AllThreadsStopped()
        {
            foreach (var task in Directory.GetDirectories("/proc/" + process.Id + "/task"))
            {
                string stat;
                try { stat = File.ReadAllText(Path.Combine(task, "stat")); }
                catch (IOException) { continue; }  // a thread that ended meanwhile
                // "TID (name) STATE ...": the name may hold spaces and parentheses.
                var state = stat.Substring(stat.LastIndexOf(')') + 2, 1);
                if (state != "T") return false;
            }
            return true;
        }

        public void Dispose()
        {
            if (!process.HasExited) { Signal("CONT"); Signal("TERM"); process.WaitForExit(20000); }
        }
    }

    static string Hex(byte[] bytes) => BitConverter.ToString(bytes).Replace("-", "");

    static void Check(bool condition, string what)
    {
        if (!condition) throw new Exception("check failed: " + what);
    }

    static ToviException Throws(Action action, string what)
    {
        try { action(); }
        catch (ToviException e) { return e; }
        throw new Exception("no ToviException: " + what);
    }

    static void Test(string name, Action<VirtualReader> body)
    {
        try
        {
            using (var sim = new VirtualReader(name)) body(sim);
            passed++;
            Console.WriteLine("ok    " + name);
        }
        catch (Exception e)
        {
            failed++;
            Console.WriteLine("FAIL  " + name + ": " + e);
        }
    }

    static int Main(string[] args)
    {
        simProgram = args[0];
        workDir = args[1];
        if (args.Length >= 4) { ser2netProgram = args[2]; portAllocator = args[3]; }
        if (Directory.Exists(workDir)) Directory.Delete(workDir, true);  // no stale links of a run before
        Directory.CreateDirectory(workDir);

        Test("card_road_round_trips_a_block", sim => {
            using (var reader = new Reader(sim.Port))
            {
                Check(reader.Login(1) == Uid, "UID");
                var data = System.Text.Encoding.ASCII.GetBytes("Hello, C# host!!");
                reader.WriteBlock(4, data);
                Check(reader.ReadBlock(4).SequenceEqual(data), "block 4 read back");
            }
        });

        Test("value_purse_counts_and_refuses_overflow", sim => {
            using (var reader = new Reader(sim.Port))
            {
                reader.Login(1);
                reader.InitValue(5, 100);
                reader.AddValue(5, 25);
                reader.SubtractValue(5, 10);
                Check(reader.ReadValue(5) == 115, "value 115");
                var e = Throws(() => reader.SubtractValue(5, 116), "below zero");
                Check(e.Result == Results.TOVI_ERR_VALUE_RANGE && e.Name == "TOVI_ERR_VALUE_RANGE", "35");
                Check(reader.ReadValue(5) == 115, "nothing written");
                reader.WriteBlock(6, new byte[16]);
                Check(Throws(() => reader.ReadValue(6), "no purse").Result == Results.TOVI_ERR_VALUE_CHECK, "34");
            }
        });

        Test("new_keys_open_the_sector_and_the_old_one_not", sim => {
            using (var reader = new Reader(sim.Port))
            {
                reader.ChangeKeys(1, KeyA, KeyB);
                var e = Throws(() => reader.Login(1), "old key");
                Check(e.ReaderStatus == 0x03 && e.Name == null, "reader status 3");
                reader.Login(1, KeyA);
                var step = Throws(() => reader.ChangeKeys(1, KeyA, KeyB), "transport key gone");
                Check(step.Result == Results.TOVI_STEP_AUTH && step.Name == "TOVI_STEP_AUTH", "step 5");
            }
        });

        Test("access_change_keeps_the_keys_it_is_given", sim => {
            using (var reader = new Reader(sim.Port))
            {
                var bits = new byte[] { 0x7F, 0x07, 0x88, 0x69 };
                reader.ChangeAccess(2, bits, KeyA, KeyB, Reader.TransportKey);
                reader.Login(2, KeyA);
                var trailer = reader.ReadBlock(11);
                Check(trailer.Skip(6).Take(4).SequenceEqual(bits), "the new access bits");
                reader.Login(2, KeyB, KeyType.B);
                Check(reader.ReadBlock(8).SequenceEqual(new byte[16]), "key B opens the sector");
                int sent = sim.Requests;
                var locked = Throws(() => reader.ChangeAccess(1, new byte[] { 0x77, 0x87, 0x88, 0x69 }, KeyA, KeyB), "locked for good");
                var inconsistent = Throws(() => reader.ChangeAccess(1, new byte[] { 0xFF, 0x07, 0x81, 0x69 }, KeyA, KeyB), "inconsistent");
                Check(locked.Result == Results.TOVI_ERR_RANGE && inconsistent.Result == Results.TOVI_ERR_RANGE, "33");
                Check(sim.Requests == sent, "nothing sent for the refused changes");
            }
        });

        // Trailer code 101 (F7878069): key B writes the access bits only, nobody the keys. Each
        // change is one the card does not take whole: the parts kept, whether it was written,
        // what could not be confirmed, and the access bits the card holds afterwards.
        var other = new byte[] { 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5 };
        var code011 = new byte[] { 0x7F, 0x07, 0x88, 0x69 };
        var code101 = new byte[] { 0xF7, 0x87, 0x80, 0x69 };
        var partial = new[] {
            Tuple.Create("keys_nobody_writes", (Action<Reader>)(r => r.ChangeKeys(1, other, other, KeyB, KeyType.B)),
                         "key A,key B", false, "", code101),
            Tuple.Create("bits_key_a_may_not", (Action<Reader>)(r => r.ChangeAccess(1, code011, KeyA, KeyB, KeyA)),
                         "access bits", false, "", code101),
            Tuple.Create("key_b_kept", (Action<Reader>)(r => r.ChangeAccess(1, code011, KeyA, other, KeyB, KeyType.B)),
                         "key B", true, "", code011),
            Tuple.Create("key_a_kept", (Action<Reader>)(r => r.ChangeAccess(1, code011, other, KeyB, KeyB, KeyType.B)),
                         "key A", true, "access bits,key B", code011),
        };
        foreach (var change in partial)
        {
            Test("trailer_change_not_taken_whole_" + change.Item1, sim => {
                using (var reader = new Reader(sim.Port))
                {
                    reader.ChangeAccess(1, code101, KeyA, KeyB, Reader.TransportKey);
                    var e = Throws(() => change.Item2(reader), change.Item1) as TrailerKeptException;
                    Check(e != null, "a TrailerKeptException");
                    Check(string.Join(",", e.Kept) == change.Item3, "kept: " + string.Join(",", e.Kept));
                    Check(e.Written == change.Item4 && e.Result == Results.TOVI_STEP_WRITE, "written, step 7");
                    Check(string.Join(",", e.Unconfirmed) == change.Item5, "unconfirmed");
                    Check(e.Message.Contains(change.Item4 ? "written in part" : "nothing written"), e.Message);
                    reader.Login(1, KeyA);
                    Check(reader.ReadBlock(7).Skip(6).Take(4).SequenceEqual(change.Item6), "access bits after");
                    reader.Login(1, KeyB, KeyType.B);
                }
            });
        }

        Test("access_report_is_code_page_936_text", sim => {
            string report = Reader.AccessReport(new byte[] { 0xFF, 0x07, 0x80, 0x69 });
            Check(report.StartsWith("BLOCK012\uff1a"), "full-width colon decoded");
            Check(report.Contains("|BLOCK0    |KeyA/B    |KeyA/B    |KeyA/B    |KeyA/B    |"), "block 0 row");
            try { Reader.AccessReport(new byte[] { 0xFF, 0x07, 0x81, 0x69 }); throw new Exception("inconsistent bits taken"); }
            catch (ArgumentException) { }
        });

        Test("access_rights_come_from_the_library", sim => {
            // Bytes 6 to 9, the flags both keys get, and TOVI_OK, over a few cases of the table.
            var cases = new[] {
                // The transport trailer: key A writes all of it, key B is readable.
                Tuple.Create(new byte[] { 0xFF, 0x07, 0x80, 0x69 }, 3, Rights.TOVI_RIGHT_KEY_A_WRITE | Rights.TOVI_RIGHT_BITS_READ |
                    Rights.TOVI_RIGHT_BITS_WRITE | Rights.TOVI_RIGHT_KEY_B_READ | Rights.TOVI_RIGHT_KEY_B_WRITE | Rights.TOVI_RIGHTS_KEY_B_READABLE),
                // Trailer code 011 (data 000): key A reads the bits, key B writes everything.
                Tuple.Create(new byte[] { 0x7F, 0x07, 0x88, 0x69 }, 3, Rights.TOVI_RIGHT_BITS_READ | (Rights.TOVI_RIGHT_KEY_A_WRITE |
                    Rights.TOVI_RIGHT_BITS_READ | Rights.TOVI_RIGHT_BITS_WRITE | Rights.TOVI_RIGHT_KEY_B_WRITE) << Rights.TOVI_RIGHTS_KEY_B_SHIFT),
                Tuple.Create(new byte[] { 0x7F, 0x07, 0x88, 0x69 }, 2, 0x000F000Fu),
                // Code 101 in block 0 under trailer 011: key B reads, nothing more.
                Tuple.Create(new byte[] { 0x7E, 0x16, 0x98, 0x00 }, 0, Rights.TOVI_RIGHT_READ << Rights.TOVI_RIGHTS_KEY_B_SHIFT),
            };
            foreach (var c in cases)
            {
                uint rights;
                int result = Native.tovi_access_rights(c.Item1, c.Item2, out rights);
                Check(result == Results.TOVI_OK && rights == c.Item3,
                      BitConverter.ToString(c.Item1) + " block " + c.Item2 + ": " + result + ", " + rights.ToString("X8"));
            }
            uint none;
            Check(Native.tovi_access_rights(new byte[] { 0xFF, 0x07, 0x81, 0x69 }, 0, out none) == Native.TOVI_E_ACCESS_BITS, "inconsistent bits refused");
            Check(Native.tovi_access_rights(new byte[] { 0xFF, 0x07, 0x80, 0x69 }, 4, out none) == Native.TOVI_E_RANGE, "block 4 refused");
            Check(Rights.OfKey(0x02C00010, KeyType.B) == 0x02C0 && Rights.OfKey(0x02C00010, KeyType.A) == 0x0010, "OfKey");
        });

        Test("eeprom_keypad_buzzer_reset", sim => {
            using (var reader = new Reader(sim.Port))
            {
                reader.WriteEeprom(0x40, new byte[] { 1, 2, 0xFE });
                Check(reader.ReadEeprom(0x40, 3).SequenceEqual(new byte[] { 1, 2, 0xFE }), "EEPROM read back");
                Check(reader.InputPin() == "2580" && reader.ReinputPin() == "2580", "PIN entries");
                Check(Throws(() => reader.InputPin(), "no entry").ReaderStatus == 0x0C, "status 0x0C");
                reader.SoundPinOk();
                reader.SoundPinError();
                reader.Beep(20);
                reader.Reset();
            }
        });

        Test("out_of_range_is_refused_before_anything_is_sent", sim => {
            using (var reader = new Reader(sim.Port))
            {
                reader.Login(1);
                var refused = new Dictionary<string, Action> {
                    { "block 0", () => reader.ReadBlock(0) },
                    { "block 260, block 4 in its low byte", () => reader.ReadBlock(260) },
                    { "15 bytes", () => reader.WriteBlock(4, new byte[15]) },
                    { "a trailer", () => reader.WriteBlock(7, new byte[16]) },
                    { "sector 16", () => reader.Authenticate(Uid, 16, Reader.TransportKey) },
                    { "short key", () => reader.Login(1, new byte[4]) },
                    { "value in a trailer", () => reader.InitValue(3, 1) },
                    { "EEPROM 0x80", () => reader.ReadEeprom(0x80, 1) },
                    { "EEPROM write below 0x31", () => reader.WriteEeprom(0x30, new byte[1]) },
                    { "EEPROM write past the end", () => reader.WriteEeprom(0x7D, new byte[4]) },
                    { "buzzer 256", () => reader.Beep(256) },
                };
                int sent = sim.Requests;
                foreach (var call in refused)
                {
                    var e = Throws(call.Value, call.Key);
                    Check(e.Result == Results.TOVI_ERR_RANGE && e.Name == "TOVI_ERR_RANGE", call.Key + ": 33");
                }
                reader.ReadBlock(4);  // the trace is live: this request shows, none before it
                Check(sim.Requests == sent + 1, "nothing sent for the refused calls");
            }
        });

        Test("missing_port_and_silent_reader", sim => {
            var open = Throws(() => new Reader(Path.Combine(workDir, "no-such-port")), "no port");
            Check(open.Result == Results.TOVI_OPEN_FAILED && open.Name == "TOVI_OPEN_FAILED", "open result 1");
            using (var reader = new Reader(sim.Port))
            {
                sim.Signal("STOP");  // the reader keeps the line open and answers nothing
                var e = Throws(() => reader.FindCard(), "silent reader");
                Check(e.Result == Results.TOVI_ERR_REPLY && e.Name == "TOVI_ERR_REPLY", "18");
                sim.Signal("CONT");
            }
        });

        Test("one_reader_at_a_time_and_none_after_dispose", sim => {
            var reader = new Reader(sim.Port);
            // The port is the first Reader's alone; a port of its own opens beside it.
            var refused = Throws(() => new Reader(sim.Port), "a second Reader on the same port");
            Check(refused.Result == Results.TOVI_OPEN_FAILED, "refused as a port that did not open");
            Check(reader.FindCard() == Uid, "the first Reader still works");
            reader.Dispose();
            reader.Dispose();
            try { reader.FindCard(); throw new Exception("a disposed Reader sent"); }
            catch (ObjectDisposedException) { }
        });

        Test("two_readers_at_once_from_two_threads_each_on_its_own_card", sim => {
            using (var second = new VirtualReader("two_readers_other", "0BADF00D"))
            {
                var ports = new[] { sim.Port, second.Port };
                var uids = new[] { Uid, "0BADF00D" };
                var blocks = new[] { 4, 5 };  // each reader its own block: a write on the wrong card shows
                var errors = new Exception[2];
                var last = new byte[2][];
                Func<int, int, byte[]> dataOf = (number, round) => {
                    var data = new byte[16];
                    for (int i = 0; i < 16; i++) data[i] = (byte)(i % 2 == 0 ? number : round);
                    return data;
                };
                var threads = new Thread[2];
                for (int n = 0; n < 2; n++)
                {
                    int number = n;
                    threads[n] = new Thread(() => {
                        try
                        {
                            using (var reader = new Reader(ports[number]))
                            {
                                for (int round = 0; round < 20; round++)
                                {
                                    var data = dataOf(number, round);
                                    Check(reader.Login(1) == uids[number], "its own card");
                                    reader.WriteBlock(blocks[number], data);
                                    Check(reader.ReadBlock(blocks[number]).SequenceEqual(data), "its own write read back");
                                }
                                last[number] = reader.ReadBlock(blocks[number]);
                            }
                        }
                        catch (Exception e) { errors[number] = e; }
                    });
                    threads[n].Start();
                }
                foreach (var thread in threads) Check(thread.Join(300000), "the thread ended");
                foreach (var error in errors) if (error != null) throw error;
                for (int n = 0; n < 2; n++)
                    Check(last[n][0] == n && last[n][1] == 19, "reader " + n + " holds its own last write");
                Check(sim.Requests == second.Requests, "each reader took its own thread's requests only");
                var sims = new[] { sim, second };
                for (int n = 0; n < 2; n++)
                {
                    var own = Enumerable.Range(0, 20).Select(round => Hex(dataOf(n, round))).ToList();
                    Check(sims[n].Written("write block " + blocks[n] + ":").SequenceEqual(own), "reader " + n + "'s trace holds its own writes");
                    Check(sims[n].Written("write block " + blocks[1 - n] + ":").Count == 0, "reader " + n + "'s trace holds none of the other's");
                    var selected = sims[n].Exchanges().Where(p => p.Item1.StartsWith("select ")).Select(p => p.Item1).Distinct();
                    Check(selected.SequenceEqual(new[] { "select " + uids[n] }), "reader " + n + " selected its own card only");
                }
                // Each card holds its own reader's writes and nothing of the other's.
                for (int n = 0; n < 2; n++)
                    using (var reader = new Reader(ports[n]))
                    {
                        reader.Login(1);
                        Check(reader.ReadBlock(blocks[n]).SequenceEqual(dataOf(n, 19)), "card " + n + " holds its reader's last write");
                        Check(reader.ReadBlock(blocks[1 - n]).SequenceEqual(new byte[16]), "card " + n + " holds nothing of the other reader");
                    }
            }
        });

        // Three threads on the three data blocks of the one sector authenticated, a fourth on
        // the reader's EEPROM: a call cut into by another would garble frames or read another's bytes.
        Test("one_reader_from_four_threads_keeps_every_exchange_whole", sim => {
            const int rounds = 25;
            var blocks = new[] { 4, 5, 6 };
            const int eeprom = 0x40;
            Func<int, int, int, byte[]> dataOf = (thread, round, size) =>
                Enumerable.Range(0, size).Select(i => (byte)(i % 2 == 0 ? 0xA0 + thread : round)).ToArray();
            using (var reader = new Reader(sim.Port))
            {
                reader.Login(1);
                var errors = new Exception[4];
                var start = new Barrier(4);
                var threads = new Thread[4];
                for (int n = 0; n < 4; n++)
                {
                    int thread = n;
                    threads[n] = new Thread(() => {
                        try
                        {
                            Check(start.SignalAndWait(60000), "the threads started together");
                            for (int round = 0; round < rounds; round++)
                            {
                                if (thread < 3)
                                {
                                    var data = dataOf(thread, round, 16);
                                    reader.WriteBlock(blocks[thread], data);
                                    Check(reader.ReadBlock(blocks[thread]).SequenceEqual(data), "thread " + thread + " reads its own block back");
                                }
                                else
                                {
                                    var data = dataOf(thread, round, 8);
                                    reader.WriteEeprom(eeprom, data);
                                    Check(reader.ReadEeprom(eeprom, 8).SequenceEqual(data), "the EEPROM thread reads its own bytes back");
                                }
                            }
                        }
                        catch (Exception e) { errors[thread] = e; }
                    });
                    threads[n].Start();
                }
                foreach (var thread in threads) Check(thread.Join(300000), "the thread ended");
                foreach (var error in errors) if (error != null) throw error;
            }
            var pairs = sim.Exchanges();
            var broken = pairs.Where(p => p.Item1 == "?" || p.Item1 == "malformed" || p.Item2 == null || !p.Item2.StartsWith("ok")).ToList();
            Check(broken.Count == 0, "every request whole and answered by its own reply: " + string.Join("; ", broken));
            for (int thread = 0; thread < 3; thread++)
                Check(sim.Written("write block " + blocks[thread] + ":").SequenceEqual(
                          Enumerable.Range(0, rounds).Select(r => Hex(dataOf(thread, r, 16)))), "block " + blocks[thread] + " writes in the trace");
            Check(sim.Written("EEPROM write 40:").SequenceEqual(Enumerable.Range(0, rounds).Select(r => Hex(dataOf(3, r, 8)))), "EEPROM writes in the trace");
            Check(pairs.Count == 5 + 8 * rounds, "the login's five requests, then a write and a read per round: " + pairs.Count);
        });

        if (ser2netProgram != null) Test("network_names_through_ser2net", sim => {
            foreach (var mode in new[] { "tcp", "rfc2217" })
            {
                var allocator = Process.Start(new ProcessStartInfo(portAllocator) {
                    UseShellExecute = false, RedirectStandardOutput = true });
                int port = int.Parse(allocator.StandardOutput.ReadToEnd().Trim());
                allocator.WaitForExit();
                string accepter = (mode == "rfc2217" ? "telnet(rfc2217)," : "") + "tcp(nodelay),127.0.0.1," + port;
                string config = Path.Combine(workDir, "ser2net-" + mode + ".yaml");
                File.WriteAllText(config, "connection: &reader\n  accepter: " + accepter +
                    "\n  connector: serialdev," + sim.Port + ",115200n81,local\n  options:\n    chardelay: false\n");
                // ser2net forwards each reply as it comes: where the system allows it (root), it
                // runs at nice -20 like the virtual reader's thread, so that a busy machine does
                // not hold replies back past the library's window; its threads inherit it.
                var server = Process.Start(new ProcessStartInfo("sh", string.Format(
                    "-c 'renice -n -20 $$ >/dev/null 2>&1; exec \"$0\" -n -c \"$1\" -P \"$1.pid\"' \"{0}\" \"{1}\"",
                    ser2netProgram, config)) {
                    UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true });
                try
                {
                    string wanted = ":" + port.ToString("X4") + " ";
                    for (int waited = 0; !File.ReadAllLines("/proc/net/tcp").Any(
                             line => line.Contains(wanted) && line.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries)[3] == "0A");
                         waited += 50)
                    {
                        if (waited > 10000 || server.HasExited) throw new Exception("ser2net did not listen on " + port);
                        Thread.Sleep(50);
                    }
                    using (var reader = new Reader(mode + "://127.0.0.1:" + port, 115200))
                    {
                        Check(reader.Login(1) == Uid, mode + ": UID");
                        var data = Enumerable.Range(0xF0, 16).Select(b => (byte)b).ToArray();  // 0xFF is IAC
                        reader.WriteBlock(4, data);
                        Check(reader.ReadBlock(4).SequenceEqual(data), mode + ": block 4 read back");
                    }
                }
                finally
                {
                    if (!server.HasExited) { Process.Start("kill", "-TERM " + server.Id).WaitForExit(); server.WaitForExit(20000); }
                }
            }
        });

        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}
