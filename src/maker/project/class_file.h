// Just enough of a Java class file to tell whether the `java` launcher can start a class: its
// super class and the `main` methods it declares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ClassMainMethods {
    std::string superClass;  // internal form ("java/lang/Object"); empty for java.lang.Object
    // `public static void main(String[])`: what every Java version starts.
    bool publicStaticMain = false;
    // Another `main` that Java 25 and later start: not private, static or not, with a String[]
    // or no parameter, returning void.
    bool newerMain = false;
};

// Reads the class file in `bytes`. False with `error` (one clause) when it is not one.
bool ReadClassMainMethods(const std::string& bytes, ClassMainMethods* methods, std::string* error);
