// ToviDLL from C#: the P/Invoke declarations (Tovi.Native) and a Reader class over them with
// byte arrays, exceptions and IDisposable. On Windows "ToviDLL" is ToviDLL.dll; on Linux, Mono
// maps it to libtovi.so.1 through Tovi.dll.config (<dllmap dll="ToviDLL" target="libtovi.so.1"/>).
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

namespace Tovi
{
    /// <summary>The named results of tovi.h, same names and values.</summary>
    public static class Results
    {
        public const int TOVI_OK = 0;
        public const int TOVI_ERR_SEND = 17;
        public const int TOVI_ERR_REPLY = 18;
        public const int TOVI_ERR_RANGE = 33;
        public const int TOVI_ERR_VALUE_CHECK = 34;
        public const int TOVI_ERR_VALUE_RANGE = 35;
        public const int TOVI_OPEN_OK = 0;
        public const int TOVI_OPEN_FAILED = 1;
        public const int TOVI_OPEN_CONFIG_FAILED = 2;
        public const int TOVI_CLOSE_OK = 1;
        public const int TOVI_CLOSE_FAILED = 0;
        public const int TOVI_CLOSE_NOT_OPEN = -1;
        public const int TOVI_COMM_FAILED = -1;
        public const int TOVI_STEP_LOAD_KEY = 1;
        public const int TOVI_STEP_REQUEST = 2;
        public const int TOVI_STEP_ANTICOLL = 3;
        public const int TOVI_STEP_SELECT = 4;
        public const int TOVI_STEP_AUTH = 5;
        public const int TOVI_STEP_READ = 6;
        public const int TOVI_STEP_WRITE = 7;
        public const int TOVI_CONTROL_OK = 0;
        public const int TOVI_CONTROL_INCONSISTENT = 1;

        /// <summary>The tovi.h name of a command's result, or null for a status of the reader.</summary>
        public static string NameOf(int result)
        {
            switch (result)
            {
                case TOVI_OK: return "TOVI_OK";
                case TOVI_ERR_SEND: return "TOVI_ERR_SEND";
                case TOVI_ERR_REPLY: return "TOVI_ERR_REPLY";
                case TOVI_ERR_RANGE: return "TOVI_ERR_RANGE";
                case TOVI_ERR_VALUE_CHECK: return "TOVI_ERR_VALUE_CHECK";
                case TOVI_ERR_VALUE_RANGE: return "TOVI_ERR_VALUE_RANGE";
                default: return null;
            }
        }

        /// <summary>The tovi.h name of a failing step of ChangeKeys (TOVI_STEP_LOAD_KEY ... TOVI_STEP_WRITE).</summary>
        public static string StepName(int step)
        {
            string[] names = { "TOVI_STEP_LOAD_KEY", "TOVI_STEP_REQUEST", "TOVI_STEP_ANTICOLL", "TOVI_STEP_SELECT",
                               "TOVI_STEP_AUTH", "TOVI_STEP_READ", "TOVI_STEP_WRITE" };
            return step >= 1 && step <= names.Length ? names[step - 1] : null;
        }
    }

    /// <summary>The flags of tovi_access_rights, as tovi.h names them: key A's low, key B's the
    /// same flags TOVI_RIGHTS_KEY_B_SHIFT bits up; data blocks have the first four, the trailer
    /// the next six.</summary>
    public static class Rights
    {
        public const uint TOVI_RIGHT_READ = 0x0001;
        public const uint TOVI_RIGHT_WRITE = 0x0002;
        public const uint TOVI_RIGHT_INCREMENT = 0x0004;
        public const uint TOVI_RIGHT_DECREMENT = 0x0008;  // also transfer and restore
        public const uint TOVI_RIGHT_KEY_A_READ = 0x0010;  // never given: key A reads as zeros
        public const uint TOVI_RIGHT_KEY_A_WRITE = 0x0020;
        public const uint TOVI_RIGHT_BITS_READ = 0x0040;
        public const uint TOVI_RIGHT_BITS_WRITE = 0x0080;
        public const uint TOVI_RIGHT_KEY_B_READ = 0x0100;
        public const uint TOVI_RIGHT_KEY_B_WRITE = 0x0200;
        public const int TOVI_RIGHTS_KEY_B_SHIFT = 16;
        /// <summary>Key A may read key B: key B is data, and the card takes no authentication with it.</summary>
        public const uint TOVI_RIGHTS_KEY_B_READABLE = 0x40000000;

        /// <summary>The flags of one key out of a rights mask.</summary>
        public static uint OfKey(uint rights, KeyType type)
        {
            return (type == KeyType.B ? rights >> TOVI_RIGHTS_KEY_B_SHIFT : rights) & 0x03FF;
        }
    }

    /// <summary>The 30 exports as declared for C# hosts; StdCall matters for the x86 DLL only.</summary>
    public static class Native
    {
        const string Dll = "ToviDLL";
        const CallingConvention Cc = CallingConvention.StdCall;
        const CharSet Cs = CharSet.Ansi;

        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int OpenComm(string port, int baud);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int CloseComm();
        [DllImport(Dll, CallingConvention = Cc)] public static extern int Read_Comm(byte[] buffer, int count, int timeout);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int Write_Comm(byte[] buffer, int count, int timeout);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern void BCDtoASC(byte[] bytes, StringBuilder text, int count);  // text: 2 x count + 1
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int ASCtoBCD(string text, byte[] bytes, int count);

        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_request_2(int mode);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_anticoll(int mode, StringBuilder serial);  // room 9
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_select(string serial);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_load_key(int mode, int sector, string key);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_load_keyE2(int mode, int sector, string key);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_authentication(int mode, string serial, int sector);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_authenticationE2(int mode, string serial, int sector);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_read(int block, StringBuilder data);  // room 33
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_write(int block, string data);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_readE2(int address, int count, StringBuilder data);  // room 61
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_writeE2(int address, int count, string data);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_Reset();
        [DllImport(Dll, CallingConvention = Cc)] public static extern int Buzzer(int param);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_InputPassword(StringBuilder password);  // room 31
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_ReInputPassword(StringBuilder password);  // room 31
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_SoundPasswordOK();
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_SoundPasswordERR();

        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_initValue(int block, uint value);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_readValue(int block, out uint value);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_addValue(int block, uint amount);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_decreaseValue(int block, uint amount);

        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_changecardkey(int mode, int sector, string key, string keyA, string keyB);
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_CheckControl(string control, byte[] report);  // room 923
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_ChangeCardControl(int mode, int sector, string key, string control);

        // Reader handles: bytes in and out; 0, negative for the library's failures, 1-255 the
        // reader's status byte.
        public const int TOVI_E_PORT_CONFIG = -3;
        [DllImport(Dll, CallingConvention = Cc, CharSet = Cs)] public static extern int tovi_reader_open(string port, int baud, out IntPtr reader);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_close(IntPtr reader);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_request(IntPtr reader, int mode, byte[] atqa);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_anticoll(IntPtr reader, int mode, byte[] serial);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_select(IntPtr reader, byte[] serial, byte[] sak);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_load_key(IntPtr reader, int mode, int sector, byte[] key);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_authenticate(IntPtr reader, int mode, byte[] serial, int sector);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_read_block(IntPtr reader, int block, byte[] data);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_write_block(IntPtr reader, int block, byte[] data);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_read_eeprom(IntPtr reader, int address, int count, byte[] data, int room, out int length);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_write_eeprom(IntPtr reader, int address, byte[] data, int count);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_init_value(IntPtr reader, int block, uint value);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_read_value(IntPtr reader, int block, out uint value);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_add_value(IntPtr reader, int block, uint amount);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_decrease_value(IntPtr reader, int block, uint amount);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_change_keys(IntPtr reader, int mode, int sector, byte[] key, byte[] keyA, byte[] keyB, out int step);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_reset(IntPtr reader);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_buzzer(IntPtr reader, int param);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_input_password(IntPtr reader, byte[] entry, int room, out int length);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_reinput_password(IntPtr reader, byte[] entry, int room, out int length);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_sound_password_ok(IntPtr reader);
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_reader_sound_password_err(IntPtr reader);

        // The card's access rights: what each key may do to block blockInSector (0-2 data, 3 the
        // trailer) under the trailer's 4 access bytes; TOVI_OK, TOVI_E_ACCESS_BITS or TOVI_E_RANGE.
        public const int TOVI_E_RANGE = -10;
        public const int TOVI_E_ACCESS_BITS = -15;
        [DllImport(Dll, CallingConvention = Cc)] public static extern int tovi_access_rights(byte[] access, int blockInSector, out uint rights);
    }

    /// <summary>A failed call: Result is what the library returned, Name its tovi.h name (null
    /// for the reader's own status byte, which ReaderStatus then holds).</summary>
    public class ToviException : Exception
    {
        public int Result { get; }
        public string Name { get; }
        public int? ReaderStatus => Name == null ? Result : (int?)null;

        public ToviException(string operation, int result, string meaning, string name)
            : base(operation + ": " + meaning + " (" + (name != null ? name + ", " : "") + result + ")")
        {
            Result = result;
            Name = name;
        }

        internal static ToviException Of(string operation, int result)
        {
            string name = Results.NameOf(result);
            string meaning;
            switch (result)
            {
                case Results.TOVI_ERR_SEND: meaning = "the request was not written whole, or no port is open"; break;
                case Results.TOVI_ERR_REPLY: meaning = "no valid reply from the reader"; break;
                case Results.TOVI_ERR_RANGE: meaning = "argument out of range, nothing sent"; break;
                case Results.TOVI_ERR_VALUE_CHECK: meaning = "the block failed the value block checks"; break;
                case Results.TOVI_ERR_VALUE_RANGE: meaning = "the value would leave 0 to 4294967295"; break;
                default: meaning = string.Format("the reader refused with status 0x{0:X2}", result); break;
            }
            return new ToviException(operation, result, meaning, name);
        }

        /// <summary>The exception for a reader handle's result: the library's failures by the
        /// numbers above (TOVI_ERR_*), a status byte always as the reader's, 0x11 and 0x12 too.</summary>
        internal static ToviException OfReader(string operation, int result)
        {
            if (result >= 0)
                return new ToviException(operation, result, string.Format("the reader refused with status 0x{0:X2}", result), null);
            switch (result)
            {
                case -5: return Of(operation, Results.TOVI_ERR_SEND);
                case -10: return Of(operation, Results.TOVI_ERR_RANGE);
                case -11: return Of(operation, Results.TOVI_ERR_VALUE_CHECK);
                case -12: return Of(operation, Results.TOVI_ERR_VALUE_RANGE);
                default: return Of(operation, Results.TOVI_ERR_REPLY);  // no reply, a broken one, a failed port
            }
        }

        /// <summary>An argument refused before anything was sent (TOVI_ERR_RANGE).</summary>
        internal static ToviException Refused(string operation, string why)
        {
            return new ToviException(operation, Results.TOVI_ERR_RANGE, why, "TOVI_ERR_RANGE");
        }
    }

    /// <summary>A trailer change the card would not take, or did not take, whole. A card takes a
    /// trailer write part by part: the parts the authenticating key may not write keep their
    /// bytes, and the write still succeeds. Kept names those parts ("key A", "access bits",
    /// "key B"); Written is false when the change was refused before the write, because the
    /// sector's access bits do not let the key write them; Unconfirmed names the parts no read
    /// could show. Result is TOVI_STEP_WRITE.</summary>
    public class TrailerKeptException : ToviException
    {
        public string[] Kept { get; }
        public bool Written { get; }
        public string[] Unconfirmed { get; }

        public TrailerKeptException(string operation, string[] kept, bool written, string[] unconfirmed)
            : base(operation, Results.TOVI_STEP_WRITE, Meaning(kept, written, unconfirmed), "TOVI_STEP_WRITE")
        {
            Kept = kept;
            Written = written;
            Unconfirmed = unconfirmed;
        }

        static string Meaning(string[] kept, bool written, string[] unconfirmed)
        {
            string parts = string.Join(" and ", kept);
            string meaning = written ? "written in part: the card kept its " + parts
                                     : "the sector's access bits do not let the key write " + parts + "; nothing written";
            if (unconfirmed.Length > 0) meaning += "; not confirmed: " + string.Join(" and ", unconfirmed);
            return meaning;
        }
    }

    public enum KeyType { A = 0x60, B = 0x61 }

    /// <summary>A reader on a serial port, on a reader handle of its own: several Readers, each
    /// on its own port, run at once, also from several threads; calls on one Reader are
    /// serialised. A port another Reader (or program) holds does not open (TOVI_OPEN_FAILED).
    /// A status byte of the reader is always its own (ReaderStatus), 0x11 and 0x12 too.</summary>
    public sealed class Reader : IDisposable
    {
        public const int RequestIdle = 0x26;
        public static readonly byte[] TransportKey = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
        // Calls on one Reader run one after the other; Readers on other ports never wait for it.
        readonly object PortLock = new object();
        IntPtr handle;

        public string Port { get; }
        bool open;

        /// <summary>Opens and configures the port (8N1 at baud); ToviException with
        /// TOVI_OPEN_FAILED or TOVI_OPEN_CONFIG_FAILED when it does not.</summary>
        public Reader(string port, int baud = 9600)
        {
            Port = port;
            lock (PortLock)
            {
                int opened = Native.tovi_reader_open(port, baud, out handle);
                if (opened != Results.TOVI_OK)
                {
                    bool failed = opened != Native.TOVI_E_PORT_CONFIG;
                    int result = failed ? Results.TOVI_OPEN_FAILED : Results.TOVI_OPEN_CONFIG_FAILED;
                    throw new ToviException("open " + port, result,
                        failed ? "the port did not open" : "the port opened but refused its settings at " + baud + " baud",
                        failed ? "TOVI_OPEN_FAILED" : "TOVI_OPEN_CONFIG_FAILED");
                }
                open = true;
            }
        }

        public void Dispose()
        {
            lock (PortLock)
            {
                if (!open) return;
                open = false;
                Native.tovi_reader_close(handle);
                handle = IntPtr.Zero;
            }
        }

        void Run(string operation, Func<IntPtr, int> call)
        {
            int result;
            lock (PortLock)
            {
                if (!open) throw new ObjectDisposedException("Reader", operation + ": the reader is closed");
                result = call(handle);
            }
            if (result != Results.TOVI_OK) throw ToviException.OfReader(operation, result);
        }

        static byte[] Checked(string operation, string what, byte[] bytes, int size)
        {
            Hex(operation, what, bytes, size);
            return bytes;
        }

        static void InRange(string operation, string what, long value, long first, long last)
        {
            if (value < first || value > last)
                throw ToviException.Refused(operation, what + " " + value + " is outside " + first + "-" + last);
        }

        static string Hex(string operation, string what, byte[] bytes, int size)
        {
            if (bytes == null || bytes.Length != size)
                throw ToviException.Refused(operation, what + " must be " + size + " bytes");
            return BitConverter.ToString(bytes).Replace("-", "");
        }

        static byte[] Bytes(string hex)
        {
            var bytes = new byte[hex.Length / 2];
            for (int i = 0; i < bytes.Length; i++) bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
            return bytes;
        }

        // ---- the card road ----

        /// <summary>Request, anticollision and select; the card's UID as 8 hex digits.</summary>
        public string FindCard()
        {
            var serial = new byte[4];
            Run("request", r => Native.tovi_reader_request(r, RequestIdle, null));
            Run("anticollision", r => Native.tovi_reader_anticoll(r, 0, serial));
            Run("select", r => Native.tovi_reader_select(r, serial, null));
            return BitConverter.ToString(serial).Replace("-", "");
        }

        /// <summary>Loads the key into the reader's RAM and authenticates the sector of the selected card.</summary>
        public void Authenticate(string uid, int sector, byte[] key, KeyType type = KeyType.A)
        {
            string operation = "authenticate sector " + sector;
            InRange(operation, "sector", sector, 0, 15);
            Hex(operation, "key", key, 6);
            byte[] serial;
            try { serial = uid != null && uid.Length == 8 ? Bytes(uid) : null; }
            catch (FormatException) { serial = null; }
            if (serial == null) throw ToviException.Refused(operation, "the UID must be 8 hex digits");
            Run("load key " + type + " sector " + sector, r => Native.tovi_reader_load_key(r, (int)type, sector, key));
            Run(operation, r => Native.tovi_reader_authenticate(r, (int)type, serial, sector));
        }

        /// <summary>The whole road for one sector; returns the UID.</summary>
        public string Login(int sector, byte[] key = null, KeyType type = KeyType.A)
        {
            InRange("login", "sector", sector, 0, 15);
            Hex("login", "key", key ?? TransportKey, 6);
            string uid = FindCard();
            Authenticate(uid, sector, key ?? TransportKey, type);
            return uid;
        }

        // ---- blocks and the purse ----

        public byte[] ReadBlock(int block)
        {
            string operation = "read block " + block;
            InRange(operation, "block", block, 1, 63);
            var data = new byte[16];
            Run(operation, r => Native.tovi_reader_read_block(r, block, data));
            return data;
        }

        /// <summary>Writes 16 bytes to a data block; a sector trailer (which locks the sector for
        /// good when wrong) only with allowTrailer.</summary>
        public void WriteBlock(int block, byte[] data, bool allowTrailer = false)
        {
            string operation = "write block " + block;
            InRange(operation, "block", block, 1, 63);
            Hex(operation, "data", data, 16);
            if (block % 4 == 3 && !allowTrailer) throw ToviException.Refused(operation, "a sector trailer; use ChangeKeys or ChangeAccess");
            Run(operation, r => Native.tovi_reader_write_block(r, block, data));
        }

        static void ValueBlock(string operation, int block)
        {
            InRange(operation, "block", block, 1, 63);
            if (block % 4 == 3) throw ToviException.Refused(operation, "a sector trailer holds no value");
        }

        public void InitValue(int block, uint value)
        {
            ValueBlock("init value block " + block, block);
            Run("init value block " + block, r => Native.tovi_reader_init_value(r, block, value));
        }

        public uint ReadValue(int block)
        {
            ValueBlock("read value block " + block, block);
            uint value = 0;
            Run("read value block " + block, r => Native.tovi_reader_read_value(r, block, out value));
            return value;
        }

        public void AddValue(int block, uint amount)
        {
            ValueBlock("add to value block " + block, block);
            Run("add to value block " + block, r => Native.tovi_reader_add_value(r, block, amount));
        }

        public void SubtractValue(int block, uint amount)
        {
            ValueBlock("subtract from value block " + block, block);
            Run("subtract from value block " + block, r => Native.tovi_reader_decrease_value(r, block, amount));
        }

        // ---- keys and access bits ----

        // The parts of a trailer, and the right to write each.
        static readonly string[] TrailerParts = { "key A", "access bits", "key B" };
        static readonly uint[] TrailerWriteRights = { Rights.TOVI_RIGHT_KEY_A_WRITE, Rights.TOVI_RIGHT_BITS_WRITE, Rights.TOVI_RIGHT_KEY_B_WRITE };

        // What the library lets each key do to the trailer under the access bytes at offset;
        // null when they are inconsistent (a card blocks such a sector).
        static uint? TrailerRights(byte[] bytes, int offset)
        {
            uint rights;
            return Native.tovi_access_rights(Part(bytes, offset, 4), 3, out rights) == Results.TOVI_OK ? rights : (uint?)null;
        }

        static byte[] Part(byte[] trailer, int offset, int count)
        {
            var part = new byte[count];
            Array.Copy(trailer, offset, part, 0, count);
            return part;
        }

        // A card would keep the parts the key may not write and report success: refuse first.
        static void RefuseUnwritable(string operation, byte[] trailer, KeyType type, params string[] wanted)
        {
            uint? rights = TrailerRights(trailer, 6);
            if (rights == null) return;  // bits a card blocks the sector for: the card decides
            uint mine = Rights.OfKey(rights.Value, type);
            var refused = new List<string>();
            for (int i = 0; i < 3; i++)
                if (Array.IndexOf(wanted, TrailerParts[i]) >= 0 && (mine & TrailerWriteRights[i]) == 0) refused.Add(TrailerParts[i]);
            if (refused.Count > 0) throw new TrailerKeptException(operation, refused.ToArray(), false, new string[0]);
        }

        // Reads the trailer back after a write: key A (which reads as zeros) is confirmed by
        // authenticating with it, the access bits as read, key B as read where key A may read it
        // and by authenticating with it elsewhere.
        void ConfirmTrailer(string operation, int sector, byte[] wanted)
        {
            string uid;
            try { uid = Login(sector, Part(wanted, 0, 6), KeyType.A); }
            catch (ToviException)
            {
                throw new TrailerKeptException(operation, new[] { "key A" }, true, new[] { "access bits", "key B" });
            }
            byte[] now = ReadBlock(sector * 4 + 3);
            var kept = new List<string>();
            if (!Part(now, 6, 4).SequenceEqual(Part(wanted, 6, 4))) kept.Add("access bits");
            uint? rights = TrailerRights(now, 6);
            if (rights != null && (rights.Value & Rights.TOVI_RIGHTS_KEY_B_READABLE) != 0)
            {
                if (!Part(now, 10, 6).SequenceEqual(Part(wanted, 10, 6))) kept.Add("key B");
            }
            else
            {
                try { Authenticate(uid, sector, Part(wanted, 10, 6), KeyType.B); }
                catch (ToviException) { kept.Add("key B"); }
            }
            if (kept.Count > 0) throw new TrailerKeptException(operation, kept.ToArray(), true, new string[0]);
        }

        /// <summary>New keys A and B for the sector, its access bits kept; the card is found and
        /// authenticated with key. A failure names its step (TOVI_STEP_*) in Result. A card takes a
        /// trailer write part by part and keeps, with no word, the parts the key may not write: the
        /// trailer is read first and, when its access bits do not let the key write the keys,
        /// TrailerKeptException (Written false) comes with nothing written; after the write the
        /// sector is opened with the new keys and TrailerKeptException names the keys the card kept.</summary>
        public void ChangeKeys(int sector, byte[] newKeyA, byte[] newKeyB, byte[] key = null, KeyType type = KeyType.A)
        {
            string operation = "change the keys of sector " + sector;
            InRange(operation, "sector", sector, 0, 15);
            byte[] current = Checked(operation, "key", key ?? TransportKey, 6);
            Hex(operation, "new key A", newKeyA, 6);
            Hex(operation, "new key B", newKeyB, 6);
            lock (PortLock)
            {
                if (!open) throw new ObjectDisposedException("Reader", operation + ": the reader is closed");
                byte[] trailer = null;
                try
                {
                    Login(sector, key ?? TransportKey, type);
                    trailer = ReadBlock(sector * 4 + 3);
                }
                catch (ToviException) { }  // the library's own call below names the step that fails
                if (trailer != null) RefuseUnwritable(operation, trailer, type, "key A", "key B");
                int step;
                int result = Native.tovi_reader_change_keys(handle, (int)type, sector, current, newKeyA, newKeyB, out step);
                if (result != 0) throw new ToviException(operation, step, "failed", Results.StepName(step) ?? "TOVI_STEP");
                if (trailer == null)
                {
                    Login(sector, newKeyA, KeyType.A);
                    trailer = ReadBlock(sector * 4 + 3);
                }
                var wanted = new byte[16];
                Array.Copy(newKeyA, 0, wanted, 0, 6);
                Array.Copy(trailer, 6, wanted, 6, 4);
                Array.Copy(newKeyB, 0, wanted, 10, 6);
                ConfirmTrailer(operation, sector, wanted);
            }
        }

        /// <summary>New access bits for the sector, written into its trailer together with keys A and
        /// B, which the caller gives since a card never reads key A back. Inconsistent bits (which
        /// block the sector) are refused, and so are bits that leave the access bits unwritable for
        /// good unless force. key (default: keyA for KeyType.A, keyB for KeyType.B) authenticates.
        /// When the sector's current access bits do not let the key write the access bits,
        /// TrailerKeptException (Written false) comes with nothing written; after the write the
        /// trailer is read back with the new key A and TrailerKeptException names the parts the
        /// card kept (a key other than the card's, where the key may not write it), Unconfirmed
        /// what could not be read when key A does not open the sector.</summary>
        public void ChangeAccess(int sector, byte[] accessBits, byte[] keyA, byte[] keyB, byte[] key = null,
                                 KeyType type = KeyType.A, bool force = false)
        {
            string operation = "change the access bits of sector " + sector;
            InRange(operation, "sector", sector, 0, 15);
            string bits = Hex(operation, "access bits", accessBits, 4);
            Hex(operation, "key A", keyA, 6);
            Hex(operation, "key B", keyB, 6);
            byte[] auth = key ?? (type == KeyType.A ? keyA : keyB);
            Hex(operation, "key", auth, 6);
            if (Native.tovi_CheckControl(bits, new byte[923]) != Results.TOVI_CONTROL_OK)
                throw ToviException.Refused(operation, "access bits " + bits + " are inconsistent");
            // Bits no key may write again lock the trailer for good.
            uint? rights = TrailerRights(accessBits, 0);
            uint eitherWrites = Rights.TOVI_RIGHT_BITS_WRITE | Rights.TOVI_RIGHT_BITS_WRITE << Rights.TOVI_RIGHTS_KEY_B_SHIFT;
            if ((rights == null || (rights.Value & eitherWrites) == 0) && !force)
                throw ToviException.Refused(operation, "access bits " + bits + " could never be changed again (force: true)");
            var trailer = new byte[16];
            Array.Copy(keyA, 0, trailer, 0, 6);
            Array.Copy(accessBits, 0, trailer, 6, 4);
            Array.Copy(keyB, 0, trailer, 10, 6);
            lock (PortLock)
            {
                Login(sector, auth, type);
                RefuseUnwritable(operation, ReadBlock(sector * 4 + 3), type, "access bits");
                WriteBlock(sector * 4 + 3, trailer, allowTrailer: true);
                ConfirmTrailer(operation, sector, trailer);
            }
        }

        /// <summary>The library's own access-condition report (tovi_CheckControl) of four access
        /// bytes: its code page 936 text decoded, full-width colons and rules as the library
        /// writes them (for a permission table: tovi acl FF078069). Needs no port.
        /// ArgumentException for inconsistent bits.</summary>
        public static string AccessReport(byte[] accessBits)
        {
            string hex = Hex("access report", "access bits", accessBits, 4);
            var report = new byte[923];
            if (Native.tovi_CheckControl(hex, report) != Results.TOVI_CONTROL_OK)
                throw new ArgumentException("access bits " + hex + " are inconsistent");
            int length = Array.IndexOf(report, (byte)0);
            return ReportEncoding.Value.GetString(report, 0, length < 0 ? report.Length : length);
        }

        // Code page 936: Mono has it (I18N.CJK); .NET Core and .NET 5+ only once the
        // CodePagesEncodingProvider of System.Text.Encoding.CodePages is registered, done here
        // when that assembly is there, so that the host need not know.
        static readonly Lazy<Encoding> ReportEncoding = new Lazy<Encoding>(() =>
        {
            try { return Encoding.GetEncoding(936); }
            catch (NotSupportedException) { }
            catch (ArgumentException) { }
            var provider = Type.GetType("System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
            var instance = provider?.GetProperty("Instance")?.GetValue(null) as EncodingProvider;
            if (instance != null) Encoding.RegisterProvider(instance);
            return Encoding.GetEncoding(936);
        });

        // ---- the reader ----

        public byte[] ReadEeprom(int address, int count)
        {
            string operation = "read EEPROM";
            InRange(operation, "address", address, 0x00, 0x7F);
            InRange(operation, "count", count, 1, 30);
            var data = new byte[30];
            int length = 0;
            Run(operation, r => Native.tovi_reader_read_eeprom(r, address, count, data, data.Length, out length));
            return Part(data, 0, length);
        }

        public void WriteEeprom(int address, byte[] data)
        {
            string operation = "write EEPROM";
            InRange(operation, "address", address, 0x31, 0x7D);
            if (data == null) throw ToviException.Refused(operation, "no data");
            InRange(operation, "length", data.Length, 0, Math.Min(26, 0x80 - address));
            Run(operation, r => Native.tovi_reader_write_eeprom(r, address, data, data.Length));
        }

        public string InputPin()
        {
            return Pin("read the PIN", Native.tovi_reader_input_password);
        }

        public string ReinputPin()
        {
            return Pin("read the PIN again", Native.tovi_reader_reinput_password);
        }

        delegate int PinCall(IntPtr reader, byte[] entry, int room, out int length);

        string Pin(string operation, PinCall call)
        {
            var pin = new byte[31];
            int length = 0;
            Run(operation, r => call(r, pin, pin.Length, out length));
            int end = Array.IndexOf(pin, (byte)0, 0, length);
            return Encoding.ASCII.GetString(pin, 0, end < 0 ? length : end);
        }

        public void SoundPinOk() { Run("PIN accepted sound", Native.tovi_reader_sound_password_ok); }
        public void SoundPinError() { Run("PIN refused sound", Native.tovi_reader_sound_password_err); }

        public void Beep(int param = 10)
        {
            InRange("beep", "param", param, 0, 255);
            Run("beep", r => Native.tovi_reader_buzzer(r, param));
        }

        public void Reset() { Run("reset", Native.tovi_reader_reset); }
    }
}
