package com.devaduzezavo.bootstrap;

import java.io.BufferedInputStream;
import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * Starts the game with the main class and arguments the launcher writes to standard input:
 * a big-endian count of arguments, then the main class and each argument as a big-endian byte
 * length and UTF-8 bytes. Nothing of it stands on the command line.
 */
public final class SessionPipe {
  private static final int MAX_ARGUMENTS = 4096;
  private static final int MAX_BYTES = 1048576;

  public static void main(String[] args) throws Throwable {
    String mainClass;
    String[] gameArgs;
    try {
      if (args.length != 0) throw new IOException("unexpected command-line arguments");
      DataInputStream in = new DataInputStream(new BufferedInputStream(System.in));
      int count = in.readInt();
      if (count < 0 || count > MAX_ARGUMENTS) throw new IOException("bad argument count");
      int[] budget = {MAX_BYTES - 4};
      mainClass = readString(in, budget);
      gameArgs = new String[count];
      for (int i = 0; i < count; i++) gameArgs[i] = readString(in, budget);
      if (in.read() != -1) throw new IOException("trailing bytes");
      in.close();
    } catch (Exception e) {
      throw new IOException("Orvi could not read the prepared game arguments.", e);
    }
    System.setIn(new ByteArrayInputStream(new byte[0]));

    String classPath = System.getProperty("java.class.path", "");
    int sep = classPath.indexOf(File.pathSeparator);
    if (sep >= 0) System.setProperty("java.class.path", classPath.substring(sep + File.pathSeparator.length()));

    Class<?> target = Class.forName(mainClass, false, ClassLoader.getSystemClassLoader());
    Method main = target.getMethod("main", String[].class);
    if (!Modifier.isStatic(main.getModifiers())) throw new NoSuchMethodException(mainClass + ".main is not static");
    try {
      main.invoke(null, (Object) gameArgs);
    } catch (InvocationTargetException e) {
      throw e.getCause() != null ? e.getCause() : e;
    }
  }

  private static String readString(DataInputStream in, int[] budget) throws IOException {
    int length = in.readInt();
    budget[0] -= 4;
    if (length < 0 || length > budget[0]) throw new IOException("string too long");
    budget[0] -= length;
    byte[] bytes = new byte[length];
    try {
      in.readFully(bytes);
      return new String(bytes, StandardCharsets.UTF_8);
    } finally {
      Arrays.fill(bytes, (byte) 0);
    }
  }
}
